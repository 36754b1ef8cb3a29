// File encryption and decryption by path with the output written safely
// (safe_output.hpp): the work behind korin_safe_encrypt_file and
// korin_safe_decrypt_file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "files/safe_output.hpp"

namespace korin::files {

// Encrypts (or with `decrypting`, decrypts) the file `input` into `output`
// under `key`. Returns 0 or the code of encryptf/decryptf; `fault` says what
// happened (after success, a note or nothing).
std::int32_t run_safe_file_operation(bool decrypting, const std::string &input,
                                     const std::string &output, std::span<const unsigned char> key,
                                     const OutputRules &rules, Fault &fault);

}  // namespace korin::files
