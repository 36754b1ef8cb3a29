// Text encryption: a plain text becomes the NUL-terminated cipher text of
// 6 + 2n characters.
#include <array>

#include "format/checksum.hpp"
#include "format/cipher_header.hpp"
#include "format/start_values.hpp"
#include "operations/arguments.hpp"
#include "operations/field_runs.hpp"
#include "operations/operations.hpp"
#include "operations/result_codes.hpp"
#include "operations/secret_key_stream.hpp"

namespace korin {

std::int32_t encrypt_text(const char *plain, char *output, const char *key,
                          ClockSeconds seconds) noexcept {
    return encrypt_bytes(bytes_of(plain), output, bytes_of(key), seconds);
}

// Writes 6 + 2n characters and a NUL, so 5 plain bytes need an output of 17. Both early returns
// leave the output untouched, and a short key is reported even when the plain text is empty too.
std::int32_t encrypt_bytes(std::span<const unsigned char> plain_bytes, char *output,
                           std::span<const unsigned char> key_bytes,
                           ClockSeconds seconds) noexcept {
    if (key_bytes.size() < min_key_length) return result::encryption_key_too_short;
    if (plain_bytes.empty()) return result::plain_text_empty;

    const StartValues start = draw_offset_and_counter(key_bytes.size(), seconds);
    format_header(byte_checksum(plain_bytes), start, output);
    // Declared before the stream so that it is destroyed after it: the stream's destructor wipes
    // the key bytes repeated here.
    std::array<std::uint8_t, key_stream_chunk> repeated_key;
    SecretKeyStream stream(key_bytes, start.key_offset, start.counter_start, repeated_key,
                           plain_bytes.size());
    char *out = output + header_length;
    encode_field_runs(stream, plain_bytes.data(), plain_bytes.size(), out);
    // Ends the text right behind the last field, at out[10] for 5 plain bytes.
    out[field_length * plain_bytes.size()] = '\0';
    return result::ok;
}

}  // namespace korin
