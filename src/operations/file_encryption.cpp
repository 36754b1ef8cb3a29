// File encryption: any file becomes a cipher-text file of 6 + 2n characters.
// The checksum leads the cipher text, so the input is read twice: once for
// the checksum, once to encode it.
#include <array>
#include <cstring>
#include <span>

#include "format/cipher_header.hpp"
#include "format/key_stream.hpp"
#include "operations/file_failure.hpp"
#include "operations/operations.hpp"
#include "platform/file_stream.hpp"
#include "x86/checksum.hpp"
#include "x86/hex_codec.hpp"

namespace korin {
namespace {

constexpr std::size_t plain_block_size = 24 * 1024;
constexpr std::size_t cipher_block_size = field_length * plain_block_size;

struct PassTotals {
    unsigned long long length = 0;
    std::uint8_t checksum = 0;
    bool operator==(const PassTotals &) const = default;
};

}  // namespace

std::int32_t encrypt_file(const char *input_path, const char *output_path, const char *key,
                          ClockSeconds seconds) noexcept {
    File input = File::open_for_reading(input_path);
    if (!input) return result::input_failed;
    if (is_same_file(input, output_path)) return result::output_failed;
    File output = File::open_for_writing(output_path);
    if (!output) return result::output_failed;
    const std::span key_bytes(reinterpret_cast<const unsigned char *>(key), std::strlen(key));
    if (key_bytes.size() < 5) return result::key_too_short;

    // One buffer holds a block of cipher text, behind at most six characters
    // left over from the block before; the plain bytes of the block are read
    // into its last plain_block_size bytes and encoded over themselves, front
    // to back (the codec allows it: the digits never overtake the bytes not
    // yet encoded).
    std::array<char, header_length + cipher_block_size> cipher;
    const std::span<unsigned char, plain_block_size> plain(
        reinterpret_cast<unsigned char *>(cipher.data() + header_length + plain_block_size),
        plain_block_size);
    std::array<std::uint8_t, key_stream_chunk> repeated_key;

    // The first pass needs no room for cipher text and reads whole buffers.
    auto *const whole_buffer = reinterpret_cast<unsigned char *>(cipher.data());
    PassTotals first;
    for (std::size_t got = cipher.size(); got == cipher.size();) {
        got = input.read(whole_buffer, cipher.size());
        first.length += got;
        first.checksum =
            static_cast<std::uint8_t>(first.checksum + byte_checksum({whole_buffer, got}));
    }
    if (input.failed() || !input.rewind()) {
        return fail_with_empty_output(input, output, output_path, result::input_failed);
    }

    const StartValues start = draw_offset_and_counter(key_bytes.size(), seconds);
    format_header(first.checksum, start, cipher.data());
    // Every write but the last is one whole block of cipher text, so writes
    // start at multiples of the block size and fill the file's pages whole;
    // the header's six characters shift the encoded bytes, so the six last
    // characters of each block wait in front of the next one.
    std::size_t pending = header_length;
    KeyStream stream(key_bytes, start.key_offset, start.counter_start, repeated_key,
                     repeated_key.size());
    PassTotals second;
    for (std::size_t got = plain.size(); got == plain.size();) {
        got = input.read(plain.data(), plain.size());
        second.length += got;
        second.checksum =
            static_cast<std::uint8_t>(second.checksum + byte_checksum(plain.first(got)));
        for (std::size_t done = 0; done < got;) {
            const KeyRun run = stream.next_run(got - done);
            encode_fields(plain.data() + done, run, cipher.data() + pending + field_length * done);
            done += run.length;
        }
        const std::size_t ready = pending + field_length * got;
        const std::size_t written = got == plain.size() ? cipher_block_size : ready;
        if (!output.write(cipher.data(), written)) {
            return fail_with_empty_output(input, output, output_path, result::output_failed);
        }
        pending = ready - written;
        std::memmove(cipher.data(), cipher.data() + written, pending);
    }
    // The checksum written first must cover exactly the bytes encoded.
    if (input.failed() || second != first) {
        return fail_with_empty_output(input, output, output_path, result::input_failed);
    }
    return finish(input, output, output_path);
}

}  // namespace korin
