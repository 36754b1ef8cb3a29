// The vector forms of the data-field codec: 16 fields at once with SSE2
// (every x86-64 target), 32 with AVX2. Included by format/hex_codec.hpp after
// the portable forms, which they use for the last fields of a run and for
// fields that are not two digits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/key_stream.hpp"
#include "x86/hex_digits.hpp"
#include "x86/lane_sums.hpp"
#include "x86/vector_isa.hpp"

namespace korin {

#if defined(KORIN_VECTOR_SSE2)

namespace sse2 {

// Unaligned loads, because the loops read at plain + j, key_bytes + j and chars + 2 * j, where no
// 16-byte alignment is promised.
inline __m128i load(const void *from) noexcept {
    return _mm_loadu_si128(static_cast<const __m128i *>(from));
}

// The counter part of the addends of lanes 0 ... 15: first_counter + lane.
inline __m128i first_counters(std::uint8_t first_counter) noexcept {
    // Byte lanes wrap modulo 256, as a one-byte counter does: a first counter of 250 gives 250 ...
    // 255 and then 0 ... 9.
    return _mm_add_epi8(_mm_set1_epi8(static_cast<char>(first_counter)),
                        _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// The lowercase digit of each nibble (0 ... 15) of `nibbles`.
inline __m128i hex_digits(__m128i nibbles) noexcept {
    // The compare is signed, which is harmless as long as the caller has masked each lane to 0 ...
    // 15.
    const __m128i letters = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    // `letters` is all ones where a nibble exceeds 9, so the gap of 39 between '9' and 'a' is
    // added only there: 11 + 48 + 39 = 98, which is 'b'.
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')),
                        _mm_and_si128(letters, _mm_set1_epi8('a' - '0' - 10)));
}

// Eight fields of 16 digit values (high, low, high, low ...) as eight 16-bit
// lanes holding high * 16 + low.
inline __m128i field_values(__m128i digits) noexcept {
    // The first character of a field lies in the low byte of its lane. For "3a" the lane is
    // 0x0a03: shifted left it is 0xa030, shifted right 0x000a, together 0xa03a.
    const __m128i joined = _mm_or_si128(_mm_slli_epi16(digits, 4), _mm_srli_epi16(digits, 8));
    // Drops the leftover upper byte (0xa03a becomes 0x003a). The pack in the decoder saturates, so
    // it returns a value unchanged only if it is at most 255.
    return _mm_and_si128(joined, _mm_set1_epi16(0x00ff));
}

inline void encode_fields(const std::uint8_t *plain, const KeyRun &run, char *out) noexcept {
    __m128i counters = first_counters(run.first_counter);
    std::size_t j = 0;
    // Written as a sum because run.length - 16 would wrap round for a run shorter than 16.
    for (; j + 16 <= run.length; j += 16) {
        // Each cipher byte is plain + key + counter modulo 256: 0x48 + 0x10 + 2 = 0x5a, written as
        // "5a".
        const __m128i bytes =
            _mm_add_epi8(_mm_add_epi8(load(plain + j), load(run.key_bytes + j)), counters);
        // Moves every lane on to the counter of the field 16 places later, again modulo 256.
        counters = _mm_add_epi8(counters, _mm_set1_epi8(16));
        // SSE2 has no shift of single bytes. The 16-bit shift pulls bits of the neighbouring byte
        // into the upper nibble, and the mask removes them.
        const __m128i high =
            hex_digits(_mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0f)));
        const __m128i low = hex_digits(_mm_and_si128(bytes, _mm_set1_epi8(0x0f)));
        auto *to = reinterpret_cast<__m128i *>(out + 2 * j);
        // Interleaving puts each high digit before its low one: bytes 0-7 fill the first 16
        // characters, bytes 8-15 the next 16.
        _mm_storeu_si128(to, _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(high, low));
    }
    // The 0 to 15 bytes left over go on with the counter where the loop stopped; the cast keeps it
    // modulo 256.
    const KeyRun rest{run.key_bytes + j, run.length - j,
                      static_cast<std::uint8_t>(run.first_counter + j)};
    encode_fields_portable(plain + j, rest, out + 2 * j);
}

// Sets `non_digit` where a character is not a digit, as the portable
// decoder does.
inline unsigned decode_fields_checked(const char *chars, const KeyRun &run, std::uint8_t *out,
                                      bool &non_digit) noexcept {
    // Decoding subtracts the same key and counter addends that encode_fields adds, so both must
    // start from the same first_counter.
    __m128i counters = first_counters(run.first_counter);
    __m128i sums = _mm_setzero_si128();
    std::size_t j = 0;
    for (; j + 16 <= run.length; j += 16) {
        __m128i valid_first;
        __m128i valid_second;
        // 32 characters make 16 fields: `first` holds fields 0-7 and `second` fields 8-15. The
        // values mean nothing where the masks are 0, so the masks are tested before use.
        const __m128i first = digit_values(load(chars + 2 * j), valid_first);
        const __m128i second = digit_values(load(chars + 2 * j + 16), valid_second);
        const __m128i addends = _mm_add_epi8(load(run.key_bytes + j), counters);
        counters = _mm_add_epi8(counters, _mm_set1_epi8(16));
        __m128i bytes;
        // One bit for each byte, so 0xffff means that all 32 characters are digits. A single other
        // character sends the whole block to the portable decoder.
        if (_mm_movemask_epi8(_mm_and_si128(valid_first, valid_second)) == 0xffff) {
            // The reverse of encoding, modulo 256: "5a" gives 0x5a, and 0x5a - (0x10 + 2) = 0x48.
            bytes =
                _mm_sub_epi8(_mm_packus_epi16(field_values(first), field_values(second)), addends);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), bytes);
        } else {
            // Some character is not a digit: these 16 fields take the full
            // field rules one by one.
            const KeyRun part{run.key_bytes + j, 16,
                              static_cast<std::uint8_t>(run.first_counter + j)};
            // The returned sum is dropped on purpose: the decoded bytes are read back below and
            // summed with the other blocks, and adding both would count them twice.
            decode_fields_portable(chars + 2 * j, part, out + j, non_digit);
            bytes = load(out + j);
        }
        // The difference from zero adds eight bytes into each 64-bit lane, at most 8 * 255 = 2040
        // a block, so the byte sums cannot overflow their lanes.
        sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    const unsigned vector_sum = lane_total(sums);
    const KeyRun rest{run.key_bytes + j, run.length - j,
                      static_cast<std::uint8_t>(run.first_counter + j)};
    // `non_digit` is passed on to the tail as well. This function does not clear it, so the caller
    // must set it to false first.
    return vector_sum + decode_fields_portable(chars + 2 * j, rest, out + j, non_digit);
}

// For callers that need only the bytes and their sum; the finding about non-digits is discarded.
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

// Within this namespace the unqualified helper names mean the 32-byte forms, which is why the
// calls for the tail spell out sse2::.
KORIN_TARGET_AVX2 inline __m256i load(const void *from) noexcept {
    return _mm256_loadu_si256(static_cast<const __m256i *>(from));
}

KORIN_TARGET_AVX2 inline __m256i first_counters(std::uint8_t first_counter) noexcept {
    return _mm256_add_epi8(
        _mm256_set1_epi8(static_cast<char>(first_counter)),
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
}

KORIN_TARGET_AVX2 inline __m256i hex_digits(__m256i nibbles) noexcept {
    const __m256i letters = _mm256_cmpgt_epi8(nibbles, _mm256_set1_epi8(9));
    return _mm256_add_epi8(_mm256_add_epi8(nibbles, _mm256_set1_epi8('0')),
                           _mm256_and_si256(letters, _mm256_set1_epi8('a' - '0' - 10)));
}

// high * 16 + low in one multiply-add of each byte pair.
KORIN_TARGET_AVX2 inline __m256i field_values(__m256i digits) noexcept {
    // The constant holds the bytes 0x10 and 0x01, so the first digit is multiplied by 16 and the
    // second by 1: "3a" gives 3 * 16 + 10 = 58. The largest result, 255, fits the pack.
    return _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x0110));
}

KORIN_TARGET_AVX2 inline void encode_fields(const std::uint8_t *plain, const KeyRun &run,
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
        // 0x20 joins the lower halves (bytes 0-7 and 8-15) and 0x31 the upper ones (16-23 and
        // 24-31). Without this the text would come out with its middle quarters exchanged.
        _mm256_storeu_si256(to, _mm256_permute2x128_si256(pairs_low, pairs_high, 0x20));
        _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(pairs_low, pairs_high, 0x31));
    }
    const KeyRun rest{run.key_bytes + j, run.length - j,
                      static_cast<std::uint8_t>(run.first_counter + j)};
    // Up to 31 bytes remain. A run of 55 is done as 32 here, 16 with SSE2 and 7 by the portable
    // form.
    sse2::encode_fields(plain + j, rest, out + 2 * j);
}

KORIN_TARGET_AVX2 inline unsigned decode_fields_checked(const char *chars, const KeyRun &run,
                                                        std::uint8_t *out,
                                                        bool &non_digit) noexcept {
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
        // The mask fills all 32 bits of an int, so "every character is a digit" reads as -1.
        if (_mm256_movemask_epi8(_mm256_and_si256(valid_first, valid_second)) == -1) {
            // The pack interleaves the halves: fields 0-7, 16-23, 8-15, 24-31.
            const __m256i packed = _mm256_packus_epi16(field_values(first), field_values(second));
            // 0xd8 picks the 64-bit quarters 0, 2, 1, 3, which undoes the interleaving. It must
            // come before the subtraction, since the addends are in field order.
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
    const unsigned vector_sum = lane_total(sums);
    // A length that is a multiple of 32, zero included, needs no call for the tail.
    if (j == run.length) return vector_sum;
    const KeyRun rest{run.key_bytes + j, run.length - j,
                      static_cast<std::uint8_t>(run.first_counter + j)};
    // The checked form is used so that a non-digit among the last fields still reaches the
    // caller's flag.
    return vector_sum + sse2::decode_fields_checked(chars + 2 * j, rest, out + j, non_digit);
}

KORIN_TARGET_AVX2 inline unsigned decode_fields(const char *chars, const KeyRun &run,
                                                std::uint8_t *out) noexcept {
    bool non_digit = false;
    return decode_fields_checked(chars, run, out, non_digit);
}

}  // namespace avx2

#endif

}  // namespace korin
