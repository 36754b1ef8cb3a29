// An input file opened by its UTF-8 path, for the safe file operations.
#pragma once

#include <string>

#include "files/safe_output.hpp"
#include "platform/file.hpp"

namespace korin::files {

// Opens `path` for reading; a folder or what cannot be opened is a fault
// (-1) in the words a user reads.
Fault open_input(const std::string &path, File &file);

}  // namespace korin::files
