// The data fields of a cipher text, a run at a time: n bytes become 2n
// hexadecimal digits with the key stream added, and back again. The portable
// forms, then (on x86) the vector forms of x86/hex_codec_impl.hpp, and the
// choice between them that the operations call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/hex_field.hpp"
#include "format/key_stream.hpp"
#include "format/processor.hpp"

namespace korin {

// Writes the fields of plain[j] plus the run's addend j, for j below the
// run's length, to out[0 .. 2 * length). `out` may lie in the same buffer
// below `plain`, with out + length <= plain: every byte (every vector of
// bytes) is loaded before the digits that overwrite it are stored.
inline void encode_fields_portable(const std::uint8_t *plain, const KeyRun &run,
                                   char *out) noexcept {
    // Copied out of `run`: the stores through `out` could alias it.
    const std::uint8_t *const key_bytes = run.key_bytes;
    const std::size_t length = run.length;
    std::uint8_t counter = run.first_counter;
    for (std::size_t j = 0; j < length; ++j, ++counter) {
        format_hex_field(static_cast<std::uint8_t>(plain[j] + key_bytes[j] + counter), out + 2 * j);
    }
}

// Decodes the two-character fields at chars[0 .. 2 * length) into
// out[j] = field j minus the run's addend j, and returns the sum of the
// decoded bytes. Two digits take the fast path, anything else the full field
// rules (read_hex_field) and sets `non_digit`, which is otherwise left as it
// is. `out` may be `chars` itself, or lie below it in the same buffer: the
// bytes never overtake the characters not yet decoded.
inline unsigned decode_fields_portable(const char *chars, const KeyRun &run, std::uint8_t *out,
                                       bool &non_digit) noexcept {
    const std::uint8_t *const key_bytes = run.key_bytes;
    const std::size_t length = run.length;
    std::uint8_t counter = run.first_counter;
    unsigned sum = 0;
    for (std::size_t j = 0; j < length; ++j, ++counter) {
        unsigned value;
        const bool digits = two_digit_field(chars + 2 * j, value);
        std::int32_t field = static_cast<std::int32_t>(value);
        if (!digits) {
            non_digit = true;
            field = parse_hex_field({chars + 2 * j, 2});
        }
        const auto byte = static_cast<std::uint8_t>(field - key_bytes[j] - counter);
        out[j] = byte;
        sum += byte;
    }
    return sum;
}

// The same where it does not matter whether every character was a digit.
inline unsigned decode_fields_portable(const char *chars, const KeyRun &run,
                                       std::uint8_t *out) noexcept {
    bool non_digit = false;
    return decode_fields_portable(chars, run, out, non_digit);
}

}  // namespace korin

#if defined(KORIN_PROCESSOR_X86)
#include "x86/hex_codec_impl.hpp"
#endif

namespace korin {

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
