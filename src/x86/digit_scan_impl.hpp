// The scan for the first character that is not a hexadecimal digit, with the
// vector unit. Included by format/cipher_text_check.cpp.
#pragma once

#include <cstddef>

#include "x86/hex_digits.hpp"
#include "x86/vector_isa.hpp"

namespace korin {

#if defined(KORIN_VECTOR_SSE2)
namespace sse2 {

// Whether one of the 16 characters at text[at] is no digit, and the place
// of the first.
inline bool first_non_digit(const char *text, std::size_t at, std::size_t &place) noexcept {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
    const auto valid = static_cast<unsigned>(_mm_movemask_epi8(hex_digit_mask(chars)));
    if (valid == 0xffff) return false;
    place = at + static_cast<std::size_t>(__builtin_ctz(~valid));
    return true;
}

}  // namespace sse2
#endif

#if defined(KORIN_VECTOR_AVX2)
namespace avx2 {

// How many of the first characters of `text` (at least 32) are digits, 32 a
// step while all are; the last 32 overlap digits already seen.
KORIN_TARGET_AVX2 inline std::size_t digits_at_start(const char *text,
                                                     std::size_t length) noexcept {
    for (std::size_t i = 0;; i += 32) {
        const std::size_t at = i + 32 <= length ? i : length - 32;
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + at));
        const auto valid = static_cast<unsigned>(_mm256_movemask_epi8(hex_digit_mask(chars)));
        if (valid != 0xffffffffu) return at + static_cast<std::size_t>(__builtin_ctz(~valid));
        if (at + 32 == length) return length;
    }
}

}  // namespace avx2
#endif

}  // namespace korin
