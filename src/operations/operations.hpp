// The five operations behind the exported entry points. Each returns one of
// the codes of result_codes.hpp and never throws.
#pragma once

#include <cstdint>

#include "platform/clock.hpp"

namespace korin {

class FileSession;

std::int32_t encrypt_text(const char *plain, char *output, const char *key,
                          ClockSeconds seconds) noexcept;
std::int32_t decrypt_text(const char *cipher, char *output, const char *key) noexcept;
std::int32_t compare_text(const char *cipher, const char *plain, const char *key) noexcept;
std::int32_t encrypt_file(const char *input_path, const char *output_path, const char *key,
                          ClockSeconds seconds) noexcept;
std::int32_t decrypt_file(const char *input_path, const char *output_path,
                          const char *key) noexcept;

// The file operations over files that the caller opened: the same work as
// encrypt_file and decrypt_file after their opening steps.
std::int32_t encrypt_open_files(FileSession &files, ClockSeconds seconds) noexcept;
std::int32_t decrypt_open_files(FileSession &files) noexcept;

}  // namespace korin
