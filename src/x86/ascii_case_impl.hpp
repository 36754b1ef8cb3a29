// Comparison ignoring the case of ASCII letters with SSE2, 16 bytes at a
// time. Included by format/ascii_case.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "x86/vector_isa.hpp"

namespace korin {

#if defined(KORIN_VECTOR_SSE2)
namespace sse2 {

// ascii_lower of 16 bytes: 0x20 is added where c - 'A' is below 26, tested
// as a signed compare after a bias that moves 'A' to -128.
inline __m128i ascii_lower(__m128i c) noexcept {
    const __m128i upper =
        _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(0x80 - 'A')), _mm_set1_epi8(-128 + 26));
    return _mm_add_epi8(c, _mm_and_si128(upper, _mm_set1_epi8('a' - 'A')));
}

// How many of the first bytes of a[0 .. n) and b[0 .. n), a multiple of 16,
// are known equal but for case: n, or the start of the first 16 that differ.
inline std::size_t equal_ignoring_case_prefix(const std::uint8_t *a, const std::uint8_t *b,
                                              std::size_t n) noexcept {
    std::size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m128i first =
            ascii_lower(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + k)));
        const __m128i second =
            ascii_lower(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + k)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(first, second)) != 0xffff) break;
    }
    return k;
}

}  // namespace sse2
#endif

}  // namespace korin
