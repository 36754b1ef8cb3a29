// The five operations behind the exported entry points. Each returns one of
// the codes of result_codes.hpp and never throws.
#pragma once

#include <cstdint>

#include "platform/clock.hpp"

namespace korin {

std::int32_t encrypt_text(const char *plain, char *output, const char *key,
                          ClockSeconds seconds) noexcept;
std::int32_t decrypt_text(const char *cipher, char *output, const char *key) noexcept;
std::int32_t compare_text(const char *cipher, const char *plain, const char *key) noexcept;
std::int32_t encrypt_file(const char *input_path, const char *output_path, const char *key,
                          ClockSeconds seconds) noexcept;
std::int32_t decrypt_file(const char *input_path, const char *output_path,
                          const char *key) noexcept;

}  // namespace korin
