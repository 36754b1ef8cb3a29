// The five operations behind the exported entry points. Each returns one of
// the codes of result_codes.hpp and never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/clock.hpp"

namespace korin {

class OpenedFiles;

std::int32_t encrypt_text(const char *plain, char *output, const char *key,
                          ClockSeconds seconds) noexcept;
// encrypt_text over a plain text and key of known length.
std::int32_t encrypt_bytes(std::span<const unsigned char> plain, char *output,
                           std::span<const unsigned char> key, ClockSeconds seconds) noexcept;
std::int32_t decrypt_text(const char *cipher, char *output, const char *key) noexcept;
// decrypt_text over the whole of `cipher`, any NUL byte in it read as a
// character that is not a digit, and a key of known bytes; on success the
// plain text's length is `plain_length`. Sets `non_digit` where a character
// of the data fields is not a hexadecimal digit.
std::int32_t decrypt_text_checked(std::string_view cipher, std::span<const unsigned char> key,
                                  char *output, std::size_t &plain_length,
                                  bool &non_digit) noexcept;
std::int32_t compare_text(const char *cipher, const char *plain, const char *key) noexcept;
// compare_text over texts and a key of known length, any NUL byte in `cipher`
// read as a character that is not a digit; sets `non_digit` as
// decrypt_text_checked does.
std::int32_t compare_text_checked(std::string_view cipher, std::span<const unsigned char> plain,
                                  std::span<const unsigned char> key, bool &non_digit) noexcept;
std::int32_t encrypt_file(const char *input_path, const char *output_path, const char *key,
                          ClockSeconds seconds) noexcept;
std::int32_t decrypt_file(const char *input_path, const char *output_path,
                          const char *key) noexcept;

// The file operations over files that the caller opened: the same work as
// encrypt_file and decrypt_file after their opening steps.
std::int32_t encrypt_open_files(OpenedFiles &files, ClockSeconds seconds) noexcept;
std::int32_t decrypt_open_files(OpenedFiles &files) noexcept;

}  // namespace korin
