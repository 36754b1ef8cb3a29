// Comparison of byte strings that ignores the case of ASCII letters: 16
// bytes at a time with SSE2, a byte at a time elsewhere and for the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "x86/vector_isa.hpp"

namespace korin {

constexpr std::uint8_t ascii_lower(std::uint8_t c) noexcept {
    return static_cast<std::uint8_t>(c + (static_cast<std::uint8_t>(c - 'A') < 26 ? 'a' - 'A' : 0));
}

#if defined(KORIN_VECTOR_SSE2)
namespace sse2 {

// ascii_lower of 16 bytes: 0x20 is added where c - 'A' is below 26, tested
// as a signed compare after a bias that moves 'A' to -128.
inline __m128i ascii_lower(__m128i c) noexcept {
    const __m128i upper =
        _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(0x80 - 'A')), _mm_set1_epi8(-128 + 26));
    return _mm_add_epi8(c, _mm_and_si128(upper, _mm_set1_epi8('a' - 'A')));
}

}  // namespace sse2
#endif

// Whether a[0 .. n) and b[0 .. n) are equal but for the case of ASCII
// letters.
inline bool equal_ignoring_case(const std::uint8_t *a, const std::uint8_t *b,
                                std::size_t n) noexcept {
    std::size_t k = 0;
#if defined(KORIN_VECTOR_SSE2)
    for (; k + 16 <= n; k += 16) {
        const __m128i first =
            sse2::ascii_lower(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + k)));
        const __m128i second =
            sse2::ascii_lower(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + k)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(first, second)) != 0xffff) return false;
    }
#endif
    for (; k < n; ++k) {
        if (ascii_lower(a[k]) != ascii_lower(b[k])) return false;
    }
    return true;
}

}  // namespace korin
