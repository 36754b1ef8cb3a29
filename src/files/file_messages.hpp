// What a failed file operation tells its user: one sentence per result code,
// naming the file concerned and what became of the output.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.hpp"

namespace korin::files {

// Why a text or file is not a well-formed cipher text, in the check's words;
// "" when it is one. `file` words a trailing line end for a file.
std::string cipher_text_fault_of_file(File::Handle input);

struct FileFailureWords {
    std::string input;           // "'a.txt'" or "standard input"
    std::string output;          // "the output 'b.txt'" or "to standard output"
    std::string output_left;     // what became of the output, e.g. "'b.txt' is unchanged"
    bool input_is_file = false;  // a regular input, read again for its fault
    File::Handle input_handle{};
};

// The message for `code` of encryptf (`decrypting` false) or decryptf, whose
// failed read or write, if any, set `input_error` or `output_error`.
std::string file_failure_message(std::int32_t code, bool decrypting, const FileFailureWords &words,
                                 int input_error, int output_error);

}  // namespace korin::files
