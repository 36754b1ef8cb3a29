// What a failed library call means to the user of the program: one message
// and exit status, built on the C++ API's message for the result code.
#pragma once

#include <cstdint>
#include <string>

#include "cli.hpp"
#include "file_places.hpp"
#include "format/cipher_text_check.h"
#include "korin_encrypt.hpp"

namespace korin::cli {

Failure text_failure(const korin::error &error);

// Why a text or file is not a well-formed cipher text, in the words of the
// core's check; `file` words a trailing line end for a file.
std::string describe(const korin_cipher_text_fault &fault, bool file);

// The result `code` of a file operation over `input` and `output`, whose
// failed read or write, if any, set `input_error` or `output_error` (errno).
// A checksum mismatch on a regular input names its first fault as a
// cipher-text file, if any.
Failure file_failure(std::int32_t code, korin::operation op, const InputFile &input,
                     const OutputFile &output, int input_error, int output_error);

}  // namespace korin::cli
