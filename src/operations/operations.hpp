// The five operations behind the exported entry points. Each returns one of
// the result codes 0, -1 ... -6 and never throws.
#pragma once

#include <cstdint>

namespace korin {

// Seconds of the calendar clock that seed the start values of one encryption.
using ClockSeconds = std::uint32_t;

// Reads the calendar clock, in whole seconds.
ClockSeconds clock_seconds() noexcept;

std::int32_t encrypt_text(const char *plain, char *output, const char *key,
                          ClockSeconds seconds) noexcept;
std::int32_t decrypt_text(const char *cipher, char *output, const char *key) noexcept;
std::int32_t compare_text(const char *cipher, const char *plain, const char *key) noexcept;
std::int32_t encrypt_file(const char *input_path, const char *output_path, const char *key,
                          ClockSeconds seconds) noexcept;
std::int32_t decrypt_file(const char *input_path, const char *output_path,
                          const char *key) noexcept;

}  // namespace korin
