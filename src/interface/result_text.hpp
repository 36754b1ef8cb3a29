// The text family's form of a result code.
#pragma once

#include <cstdint>

namespace korin {

// Writes "0" and NUL for 0, "-d" and NUL for -1 ... -6, and nothing for any
// other code (no operation produces one). The buffer holds
// KORIN_RESULT_TEXT_SIZE bytes.
constexpr void write_result_text(std::int32_t code, char *buffer) noexcept {
    if (code == 0) {
        buffer[0] = '0';
        buffer[1] = '\0';
    } else if (code >= -6 && code <= -1) {
        buffer[0] = '-';
        buffer[1] = static_cast<char>('0' - code);
        buffer[2] = '\0';
    }
}

}  // namespace korin
