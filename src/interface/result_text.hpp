// The text family's form of a result code.
#pragma once

#include <cstdint>

#include "operations/result_codes.hpp"

namespace korin {

// Writes "0" and NUL for 0, "-d" and NUL for the codes below it down to the
// lowest, and nothing for any other code (no operation produces one). The buffer holds
// KORIN_RESULT_TEXT_SIZE bytes.
constexpr void write_result_text(std::int32_t code, char *buffer) noexcept {
    if (code == result::ok) {
        buffer[0] = '0';
        buffer[1] = '\0';
    } else if (code >= result::lowest && code < result::ok) {
        buffer[0] = '-';
        buffer[1] = static_cast<char>('0' - code);
        buffer[2] = '\0';
    }
}

}  // namespace korin
