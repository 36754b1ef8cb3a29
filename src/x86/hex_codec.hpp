// The data-field codec with the vector unit: on x86 with SSE2 (every x86-64
// target) 16 fields at once, and 32 where the processor has AVX2 (checked at
// run time, x86-64 with GCC or Clang). Elsewhere the portable codec of
// format/hex_codec.hpp does the work; every form gives identical results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/hex_codec.hpp"
#include "format/key_stream.hpp"
#include "x86/vector_isa.hpp"

namespace korin {

#if defined(KORIN_VECTOR_SSE2)

namespace sse2 {

inline __m128i load(const void *from) noexcept {
    return _mm_loadu_si128(static_cast<const __m128i *>(from));
}

// The counter part of the addends of lanes 0 ... 15: first_counter + lane.
inline __m128i first_counters(std::uint8_t first_counter) noexcept {
    return _mm_add_epi8(_mm_set1_epi8(static_cast<char>(first_counter)),
                        _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// The lowercase digit of each nibble (0 ... 15) of `nibbles`.
inline __m128i hex_digits(__m128i nibbles) noexcept {
    const __m128i letters = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')),
                        _mm_and_si128(letters, _mm_set1_epi8('a' - '0' - 10)));
}

// The value of each hexadecimal digit of `chars`, and in `valid` 0xff where
// the character is a digit of either case, 0 elsewhere.
inline __m128i digit_values(__m128i chars, __m128i &valid) noexcept {
    // Signed compares after a bias: c + 0x50 lies in -128 ... -119 exactly for
    // '0' ... '9', and (c | 0x20) + 0x1f in -128 ... -123 for the letters.
    const __m128i is_digit =
        _mm_cmplt_epi8(_mm_add_epi8(chars, _mm_set1_epi8(0x50)), _mm_set1_epi8(-118));
    const __m128i is_letter =
        _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x1f)),
                       _mm_set1_epi8(-122));
    valid = _mm_or_si128(is_digit, is_letter);
    // A digit's value is its low nibble; a letter's is its low nibble + 9.
    return _mm_add_epi8(_mm_and_si128(chars, _mm_set1_epi8(0x0f)),
                        _mm_and_si128(is_letter, _mm_set1_epi8(9)));
}

// Eight fields of 16 digit values (high, low, high, low ...) as eight 16-bit
// lanes holding high * 16 + low.
inline __m128i field_values(__m128i digits) noexcept {
    const __m128i joined = _mm_or_si128(_mm_slli_epi16(digits, 4), _mm_srli_epi16(digits, 8));
    return _mm_and_si128(joined, _mm_set1_epi16(0x00ff));
}

inline void encode_fields(const std::uint8_t *plain, const KeyRun &run, char *out) noexcept {
    __m128i counters = first_counters(run.first_counter);
    std::size_t j = 0;
    for (; j + 16 <= run.length; j += 16) {
        const __m128i bytes =
            _mm_add_epi8(_mm_add_epi8(load(plain + j), load(run.key_bytes + j)), counters);
        counters = _mm_add_epi8(counters, _mm_set1_epi8(16));
        const __m128i high =
            hex_digits(_mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0f)));
        const __m128i low = hex_digits(_mm_and_si128(bytes, _mm_set1_epi8(0x0f)));
        auto *to = reinterpret_cast<__m128i *>(out + 2 * j);
        _mm_storeu_si128(to, _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(high, low));
    }
    const KeyRun rest{run.key_bytes + j, run.length - j,
                      static_cast<std::uint8_t>(run.first_counter + j)};
    encode_fields_portable(plain + j, rest, out + 2 * j);
}

// Sets `non_digit` where a character is not a digit, as the portable
// decoder does.
inline unsigned decode_fields_checked(const char *chars, const KeyRun &run, std::uint8_t *out,
                                      bool &non_digit) noexcept {
    __m128i counters = first_counters(run.first_counter);
    __m128i sums = _mm_setzero_si128();
    std::size_t j = 0;
    for (; j + 16 <= run.length; j += 16) {
        __m128i valid_first;
        __m128i valid_second;
        const __m128i first = digit_values(load(chars + 2 * j), valid_first);
        const __m128i second = digit_values(load(chars + 2 * j + 16), valid_second);
        const __m128i addends = _mm_add_epi8(load(run.key_bytes + j), counters);
        counters = _mm_add_epi8(counters, _mm_set1_epi8(16));
        __m128i bytes;
        if (_mm_movemask_epi8(_mm_and_si128(valid_first, valid_second)) == 0xffff) {
            bytes =
                _mm_sub_epi8(_mm_packus_epi16(field_values(first), field_values(second)), addends);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), bytes);
        } else {
            // Some character is not a digit: these 16 fields take the full
            // field rules one by one.
            const KeyRun part{run.key_bytes + j, 16,
                              static_cast<std::uint8_t>(run.first_counter + j)};
            decode_fields_portable(chars + 2 * j, part, out + j, non_digit);
            bytes = load(out + j);
        }
        sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    const auto vector_sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
                            static_cast<unsigned>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    const KeyRun rest{run.key_bytes + j, run.length - j,
                      static_cast<std::uint8_t>(run.first_counter + j)};
    return vector_sum + decode_fields_portable(chars + 2 * j, rest, out + j, non_digit);
}

inline unsigned decode_fields(const char *chars, const KeyRun &run, std::uint8_t *out) noexcept {
    bool non_digit = false;
    return decode_fields_checked(chars, run, out, non_digit);
}

}  // namespace sse2

#endif

#if defined(KORIN_VECTOR_AVX2)

// The same as the SSE2 code, 32 lanes at a time. Vector instructions work
// within each 128-bit half, so the halves are put back in order where
// bytes cross between them.
namespace avx2 {

#define KORIN_AVX2 __attribute__((target("avx2")))

KORIN_AVX2 inline __m256i load(const void *from) noexcept {
    return _mm256_loadu_si256(static_cast<const __m256i *>(from));
}

KORIN_AVX2 inline __m256i first_counters(std::uint8_t first_counter) noexcept {
    return _mm256_add_epi8(
        _mm256_set1_epi8(static_cast<char>(first_counter)),
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
}

KORIN_AVX2 inline __m256i hex_digits(__m256i nibbles) noexcept {
    const __m256i letters = _mm256_cmpgt_epi8(nibbles, _mm256_set1_epi8(9));
    return _mm256_add_epi8(_mm256_add_epi8(nibbles, _mm256_set1_epi8('0')),
                           _mm256_and_si256(letters, _mm256_set1_epi8('a' - '0' - 10)));
}

KORIN_AVX2 inline __m256i digit_values(__m256i chars, __m256i &valid) noexcept {
    const __m256i is_digit =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(-118), _mm256_add_epi8(chars, _mm256_set1_epi8(0x50)));
    const __m256i is_letter = _mm256_cmpgt_epi8(
        _mm256_set1_epi8(-122),
        _mm256_add_epi8(_mm256_or_si256(chars, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(0x1f)));
    valid = _mm256_or_si256(is_digit, is_letter);
    return _mm256_add_epi8(_mm256_and_si256(chars, _mm256_set1_epi8(0x0f)),
                           _mm256_and_si256(is_letter, _mm256_set1_epi8(9)));
}

// high * 16 + low in one multiply-add of each byte pair.
KORIN_AVX2 inline __m256i field_values(__m256i digits) noexcept {
    return _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x0110));
}

KORIN_AVX2 inline void encode_fields(const std::uint8_t *plain, const KeyRun &run,
                                     char *out) noexcept {
    __m256i counters = first_counters(run.first_counter);
    std::size_t j = 0;
    for (; j + 32 <= run.length; j += 32) {
        const __m256i bytes =
            _mm256_add_epi8(_mm256_add_epi8(load(plain + j), load(run.key_bytes + j)), counters);
        counters = _mm256_add_epi8(counters, _mm256_set1_epi8(32));
        const __m256i high =
            hex_digits(_mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0f)));
        const __m256i low = hex_digits(_mm256_and_si256(bytes, _mm256_set1_epi8(0x0f)));
        const __m256i pairs_low = _mm256_unpacklo_epi8(high, low);   // bytes 0-7, 16-23
        const __m256i pairs_high = _mm256_unpackhi_epi8(high, low);  // bytes 8-15, 24-31
        auto *to = reinterpret_cast<__m256i *>(out + 2 * j);
        _mm256_storeu_si256(to, _mm256_permute2x128_si256(pairs_low, pairs_high, 0x20));
        _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(pairs_low, pairs_high, 0x31));
    }
    const KeyRun rest{run.key_bytes + j, run.length - j,
                      static_cast<std::uint8_t>(run.first_counter + j)};
    sse2::encode_fields(plain + j, rest, out + 2 * j);
}

KORIN_AVX2 inline unsigned decode_fields_checked(const char *chars, const KeyRun &run,
                                                 std::uint8_t *out, bool &non_digit) noexcept {
    __m256i counters = first_counters(run.first_counter);
    __m256i sums = _mm256_setzero_si256();
    std::size_t j = 0;
    for (; j + 32 <= run.length; j += 32) {
        __m256i valid_first;
        __m256i valid_second;
        const __m256i first = digit_values(load(chars + 2 * j), valid_first);
        const __m256i second = digit_values(load(chars + 2 * j + 32), valid_second);
        const __m256i addends = _mm256_add_epi8(load(run.key_bytes + j), counters);
        counters = _mm256_add_epi8(counters, _mm256_set1_epi8(32));
        __m256i bytes;
        if (_mm256_movemask_epi8(_mm256_and_si256(valid_first, valid_second)) == -1) {
            // The pack interleaves the halves: fields 0-7, 16-23, 8-15, 24-31.
            const __m256i packed = _mm256_packus_epi16(field_values(first), field_values(second));
            bytes = _mm256_sub_epi8(_mm256_permute4x64_epi64(packed, 0xd8), addends);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), bytes);
        } else {
            const KeyRun part{run.key_bytes + j, 32,
                              static_cast<std::uint8_t>(run.first_counter + j)};
            decode_fields_portable(chars + 2 * j, part, out + j, non_digit);
            bytes = load(out + j);
        }
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
    }
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const auto vector_sum = static_cast<unsigned>(_mm_cvtsi128_si32(halves)) +
                            static_cast<unsigned>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
    if (j == run.length) return vector_sum;
    const KeyRun rest{run.key_bytes + j, run.length - j,
                      static_cast<std::uint8_t>(run.first_counter + j)};
    return vector_sum + sse2::decode_fields_checked(chars + 2 * j, rest, out + j, non_digit);
}

KORIN_AVX2 inline unsigned decode_fields(const char *chars, const KeyRun &run,
                                         std::uint8_t *out) noexcept {
    bool non_digit = false;
    return decode_fields_checked(chars, run, out, non_digit);
}

#undef KORIN_AVX2

}  // namespace avx2

#endif

// The codec the operations use: the widest vector code the processor has.
inline void encode_fields(const std::uint8_t *plain, const KeyRun &run, char *out) noexcept {
#if defined(KORIN_VECTOR_AVX2)
    if (run.length >= 32 && avx2_available()) return avx2::encode_fields(plain, run, out);
#endif
#if defined(KORIN_VECTOR_SSE2)
    sse2::encode_fields(plain, run, out);
#else
    encode_fields_portable(plain, run, out);
#endif
}

// Decodes as decode_fields_portable does, and sets `non_digit` where a
// character is not a hexadecimal digit: the vector code classifies every
// character as it loads it, so a strict reader needs no scan of its own.
inline unsigned decode_fields_checked(const char *chars, const KeyRun &run, std::uint8_t *out,
                                      bool &non_digit) noexcept {
#if defined(KORIN_VECTOR_AVX2)
    if (run.length >= 32 && avx2_available()) {
        return avx2::decode_fields_checked(chars, run, out, non_digit);
    }
#endif
#if defined(KORIN_VECTOR_SSE2)
    return sse2::decode_fields_checked(chars, run, out, non_digit);
#else
    return decode_fields_portable(chars, run, out, non_digit);
#endif
}

inline unsigned decode_fields(const char *chars, const KeyRun &run, std::uint8_t *out) noexcept {
    bool non_digit = false;
    return decode_fields_checked(chars, run, out, non_digit);
}

}  // namespace korin
