// Text encryption: a NUL-terminated plain text becomes the NUL-terminated
// cipher text of 6 + 2n characters.
#include <array>
#include <cstring>
#include <span>

#include "format/cipher_header.hpp"
#include "format/key_stream.hpp"
#include "operations/operations.hpp"
#include "operations/result_codes.hpp"
#include "x86/hex_codec.hpp"

namespace korin {

std::int32_t encrypt_text(const char *plain, char *output, const char *key,
                          ClockSeconds seconds) noexcept {
    const std::span key_bytes(reinterpret_cast<const unsigned char *>(key), std::strlen(key));
    if (key_bytes.size() < 5) return result::key_too_short;
    const std::span plain_bytes(reinterpret_cast<const unsigned char *>(plain), std::strlen(plain));
    if (plain_bytes.empty()) return result::plain_text_empty;

    const StartValues start = draw_offset_and_counter(key_bytes.size(), seconds);
    format_header(byte_checksum(plain_bytes), start, output);
    std::array<std::uint8_t, key_stream_chunk> repeated_key;
    KeyStream stream(key_bytes, start.key_offset, start.counter_start, repeated_key,
                     plain_bytes.size());
    char *out = output + header_length;
    for (std::size_t done = 0; done < plain_bytes.size();) {
        const KeyRun run = stream.next_run(plain_bytes.size() - done);
        encode_fields(plain_bytes.data() + done, run, out + field_length * done);
        done += run.length;
    }
    out[field_length * plain_bytes.size()] = '\0';
    return result::ok;
}

}  // namespace korin
