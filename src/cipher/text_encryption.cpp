// Text encryption: a NUL-terminated plain text becomes the NUL-terminated
// cipher text of 6 + 2n characters.
#include <cstring>
#include <span>

#include "cipher_header.hpp"
#include "key_stream.hpp"
#include "operations.hpp"
#include "result_codes.hpp"

namespace korin {

// Needs room in output for 7 + 2n characters, NUL included: "abc" takes 13. The output must not
// overlap plain or key, which are still read after the header is written.
std::int32_t encrypt_text(const char *plain, char *output, const char *key,
                          ClockSeconds seconds) noexcept {
    const std::span key_bytes(reinterpret_cast<const unsigned char *>(key), std::strlen(key));
    if (key_bytes.size() < 5) return result::key_too_short;
    const std::span plain_bytes(reinterpret_cast<const unsigned char *>(plain), std::strlen(plain));
    if (plain_bytes.empty()) return result::plain_text_empty;

    const StartValues start = draw_offset_and_counter(key_bytes.size(), seconds);
    format_header(byte_checksum(plain_bytes), start, output);
    KeyStream stream(key_bytes, start.key_offset, start.counter_start);
    char *out = output + header_length;
    for (const unsigned char byte : plain_bytes) {
        // The cast keeps the sum mod 256, which decoding undoes by subtracting: byte 250 with
        // addend 10 gives 4, and 4 - 10 gives 250 again.
        format_hex_field(static_cast<std::uint8_t>(byte + stream.next()), out);
        out += field_length;
    }
    *out = '\0';
    return result::ok;
}

}  // namespace korin
