// The checksum field of a cipher text: the 8-bit sum of the plain bytes.
// This is the portable form; x86/checksum.hpp has the vector forms and the
// choice between them.
#pragma once

#include <cstdint>
#include <span>

namespace korin {

inline std::uint8_t byte_checksum_portable(std::span<const unsigned char> bytes) noexcept {
    unsigned sum = 0;
    for (const unsigned char byte : bytes) sum += byte;
    return static_cast<std::uint8_t>(sum);
}

}  // namespace korin
