// The loop every operation runs over its data fields: the key stream hands
// out runs of contiguous key bytes, and the codec encodes or decodes each run
// in one go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/cipher_header.hpp"
#include "format/hex_codec.hpp"
#include "format/hex_field.hpp"
#include "format/key_stream.hpp"

namespace korin {

// Encodes plain[0 .. count) into the 2 * count digits at `out`. `out` may
// lie below `plain` in the same buffer, as the codec allows.
inline void encode_field_runs(KeyStream &stream, const std::uint8_t *plain, std::size_t count,
                              char *out) noexcept {
    for (std::size_t done = 0; done < count;) {
        const KeyRun run = stream.next_run(count - done);
        encode_fields(plain + done, run, out + field_length * done);
        done += run.length;
    }
}

// Decodes the `count` two-character fields at `chars` into out[0 .. count)
// and returns the sum of the decoded bytes; sets `non_digit` where a
// character is not a hexadecimal digit. `out` may be `chars` itself.
inline unsigned decode_field_runs(KeyStream &stream, const char *chars, std::size_t count,
                                  std::uint8_t *out, bool &non_digit) noexcept {
    unsigned sum = 0;
    for (std::size_t done = 0; done < count;) {
        const KeyRun run = stream.next_run(count - done);
        sum += decode_fields_checked(chars + field_length * done, run, out + done, non_digit);
        done += run.length;
    }
    return sum;
}

inline unsigned decode_field_runs(KeyStream &stream, const char *chars, std::size_t count,
                                  std::uint8_t *out) noexcept {
    bool non_digit = false;
    return decode_field_runs(stream, chars, count, out, non_digit);
}

// Decodes the one-character field that ends a data part of odd length.
inline std::uint8_t decode_lone_field(KeyStream &stream, char c) noexcept {
    return static_cast<std::uint8_t>(read_hex_field(std::string_view(&c, 1)) - stream.next());
}

}  // namespace korin
