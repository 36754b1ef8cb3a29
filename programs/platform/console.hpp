// The program's texts on the terminal (a console on Windows): whether a
// stream is one, how a line is written to it, and how its input ends.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace korin::cli::platform {

// Whether `handle` is a terminal (a console on Windows).
bool is_terminal(Handle handle) noexcept;

// Writes `text` (UTF-8, or bytes) to `stream`, standard output or standard
// error: a console shows its characters, a file or pipe takes the bytes as
// they are. False when the write failed.
bool write_text(std::FILE *stream, std::string_view text);

// Reads standard input to its end as text when it is a console whose
// characters are read as Unicode (Windows), into `text` in UTF-8; false
// when it is not, and the bytes of standard input are read instead.
bool read_console_input(std::string &text);

// The keys that end the input typed on the terminal, for a message.
extern const char *const end_of_input_keys;
// What takes a progress line off the terminal, leaving the cursor at its start.
extern const char *const erase_line;

}  // namespace korin::cli::platform
