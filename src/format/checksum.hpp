// The checksum field of a cipher text: the 8-bit sum of the plain bytes. The
// portable sum, then (on x86) the vector sums of x86/checksum_impl.hpp, and
// the choice between them that the operations call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "format/processor.hpp"

namespace korin {

inline std::uint8_t byte_checksum_portable(std::span<const unsigned char> bytes) noexcept {
    unsigned sum = 0;
    for (const unsigned char byte : bytes) sum += byte;
    return static_cast<std::uint8_t>(sum);
}

}  // namespace korin

#if defined(KORIN_PROCESSOR_X86)
#include "x86/checksum_impl.hpp"
#endif

namespace korin {

// The checksum the operations use: the widest vector code the processor has
// for the bulk of the bytes, the portable sum for the rest.
inline std::uint8_t byte_checksum(std::span<const unsigned char> bytes) noexcept {
    unsigned sum = 0;
    std::size_t k = 0;
#if defined(KORIN_VECTOR_AVX2)
    if (bytes.size() >= 64 && avx2_available()) {
        k = bytes.size() / 64 * 64;
        sum = avx2::byte_sum(bytes.data(), k);
    }
#endif
#if defined(KORIN_VECTOR_SSE2)
    const std::size_t sixteens = (bytes.size() - k) / 16 * 16;
    sum += sse2::byte_sum(bytes.data() + k, sixteens);
    k += sixteens;
#endif
    return static_cast<std::uint8_t>(sum + byte_checksum_portable(bytes.subspan(k)));
}

}  // namespace korin
