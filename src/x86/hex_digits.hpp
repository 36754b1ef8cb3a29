// Hexadecimal digits recognised with the vector unit, 16 or 32 characters at
// a time: which characters are digits of either case, and their values.
#pragma once

#include "x86/vector_isa.hpp"

namespace korin {

#if defined(KORIN_VECTOR_SSE2)
namespace sse2 {

// Signed compares after a bias: c + 0x50 lies in -128 ... -119 exactly for
// '0' ... '9', and (c | 0x20) + 0x1f in -128 ... -123 for the letters.
inline __m128i decimal_digits(__m128i chars) noexcept {
    return _mm_cmplt_epi8(_mm_add_epi8(chars, _mm_set1_epi8(0x50)), _mm_set1_epi8(-118));
}
inline __m128i letter_digits(__m128i chars) noexcept {
    return _mm_cmplt_epi8(
        _mm_add_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x1f)),
        _mm_set1_epi8(-122));
}

// 0xff where a character is a hexadecimal digit of either case, 0 elsewhere.
inline __m128i hex_digit_mask(__m128i chars) noexcept {
    return _mm_or_si128(decimal_digits(chars), letter_digits(chars));
}

// The value of each hexadecimal digit of `chars`, and in `valid` its mask.
inline __m128i digit_values(__m128i chars, __m128i &valid) noexcept {
    const __m128i is_letter = letter_digits(chars);
    valid = _mm_or_si128(decimal_digits(chars), is_letter);
    // A digit's value is its low nibble; a letter's is its low nibble + 9.
    return _mm_add_epi8(_mm_and_si128(chars, _mm_set1_epi8(0x0f)),
                        _mm_and_si128(is_letter, _mm_set1_epi8(9)));
}

}  // namespace sse2
#endif

#if defined(KORIN_VECTOR_AVX2)
namespace avx2 {

KORIN_TARGET_AVX2 inline __m256i decimal_digits(__m256i chars) noexcept {
    return _mm256_cmpgt_epi8(_mm256_set1_epi8(-118),
                             _mm256_add_epi8(chars, _mm256_set1_epi8(0x50)));
}
KORIN_TARGET_AVX2 inline __m256i letter_digits(__m256i chars) noexcept {
    return _mm256_cmpgt_epi8(
        _mm256_set1_epi8(-122),
        _mm256_add_epi8(_mm256_or_si256(chars, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(0x1f)));
}

KORIN_TARGET_AVX2 inline __m256i hex_digit_mask(__m256i chars) noexcept {
    return _mm256_or_si256(decimal_digits(chars), letter_digits(chars));
}

KORIN_TARGET_AVX2 inline __m256i digit_values(__m256i chars, __m256i &valid) noexcept {
    const __m256i is_letter = letter_digits(chars);
    valid = _mm256_or_si256(decimal_digits(chars), is_letter);
    return _mm256_add_epi8(_mm256_and_si256(chars, _mm256_set1_epi8(0x0f)),
                           _mm256_and_si256(is_letter, _mm256_set1_epi8(9)));
}

}  // namespace avx2
#endif

}  // namespace korin
