// What a failed library call means to the user of the program: one message
// and exit status, built on the C++ API's message for the result code.
#pragma once

#include "cli.hpp"
#include "file_plumbing.hpp"
#include "korin_encrypt.hpp"

namespace korin::cli {

Failure text_failure(const korin::error &error);

// `input` and `output` as prepared for the call; a checksum mismatch on a
// regular input names its first fault as a cipher-text file, if any.
Failure file_failure(const korin::error &error, const Input &input, const Output &output);

}  // namespace korin::cli
