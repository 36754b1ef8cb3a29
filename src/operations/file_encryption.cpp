// File encryption: any file becomes a cipher-text file of 6 + 2n characters.
//
// The checksum leads the cipher text but covers every plain byte. Into a
// regular output the input is read once: the header goes out first with a
// placeholder checksum, the data fields follow while their bytes are summed,
// and the header is written again at offset 0 last. The checksum then covers
// exactly the bytes encoded, whatever happens to the input meanwhile. An
// output that cannot be rewritten (a pipe, FIFO or device) takes the
// checksum first, so the input is read twice, and must be rewindable.
#include <array>
#include <cstring>

#include "format/checksum.hpp"
#include "format/cipher_header.hpp"
#include "format/start_values.hpp"
#include "operations/field_runs.hpp"
#include "operations/file_blocks.hpp"
#include "operations/opened_files.hpp"
#include "operations/operations.hpp"
#include "operations/result_codes.hpp"
#include "operations/secret_key_stream.hpp"
#include "platform/file.hpp"
#include "platform/secure_wipe.hpp"

namespace korin {
namespace {

struct PassTotals {
    unsigned long long length = 0;
    std::uint8_t checksum = 0;
    bool operator==(const PassTotals &) const = default;

    void add(std::span<const unsigned char> bytes) noexcept {
        length += bytes.size();
        checksum = static_cast<std::uint8_t>(checksum + byte_checksum(bytes));
    }
};

}  // namespace

std::int32_t encrypt_file(const char *input_path, const char *output_path, const char *key,
                          ClockSeconds seconds) noexcept {
    OpenedFiles files(input_path, output_path, key);
    return encrypt_open_files(files, seconds);
}

std::int32_t encrypt_open_files(OpenedFiles &files, ClockSeconds seconds) noexcept {
    if (files.opening_result() != result::ok) return files.opening_result();
    File &input = files.input();
    File &output = files.output();
    const std::span key_bytes = files.key();
    // Two passes need an input that can be read again; a stream is refused
    // before anything of it is read.
    const bool header_last = output.is_regular();
    if (!header_last && !input.can_rewind()) return files.fail(result::input_failed);

    // One buffer holds a block of cipher text, behind at most six characters
    // left over from the block before; the plain bytes of the block are read
    // into its last plain_block_size bytes and encoded over themselves, front
    // to back (the codec allows it: the digits never overtake the bytes not
    // yet encoded).
    WipedArray<char, header_length + cipher_block_size> cipher;
    const std::span<unsigned char, plain_block_size> plain(
        reinterpret_cast<unsigned char *>(cipher.data() + header_length + plain_block_size),
        plain_block_size);
    std::array<std::uint8_t, key_stream_chunk> repeated_key;  // the stream wipes what it fills

    PassTotals first;
    if (!header_last) {
        // The first pass needs no room for cipher text and reads whole buffers.
        auto *const whole_buffer = reinterpret_cast<unsigned char *>(cipher.data());
        for (std::size_t got = cipher.size(); got == cipher.size();) {
            if (files.stop_requested()) return files.fail(result::output_failed);
            got = input.read(whole_buffer, cipher.size());
            first.add({whole_buffer, got});
        }
        if (input.failed() || !input.rewind()) return files.fail(result::input_failed);
    }

    const StartValues start = draw_offset_and_counter(key_bytes.size(), seconds);
    format_header(first.checksum, start, cipher.data());
    // Every write but the last is one whole block of cipher text, so writes
    // start at multiples of the block size and fill the file's pages whole;
    // the header's six characters shift the encoded bytes, so the six last
    // characters of each block wait in front of the next one.
    std::size_t pending = header_length;
    SecretKeyStream stream(key_bytes, start.key_offset, start.counter_start, repeated_key,
                           repeated_key.size());
    PassTotals encoded;
    for (std::size_t got = plain.size(); got == plain.size();) {
        if (files.stop_requested()) return files.fail(result::output_failed);
        got = input.read(plain.data(), plain.size());
        encoded.add(plain.first(got));
        encode_field_runs(stream, plain.data(), got, cipher.data() + pending);
        const std::size_t ready = pending + field_length * got;
        const std::size_t written = got == plain.size() ? cipher_block_size : ready;
        if (!output.write(cipher.data(), written)) return files.fail(result::output_failed);
        pending = ready - written;
        std::memmove(cipher.data(), cipher.data() + written, pending);
    }
    if (input.failed()) return files.fail(result::input_failed);
    if (header_last) {
        format_header(encoded.checksum, start, cipher.data());
        if (!output.write_at_start(cipher.data(), header_length)) {
            return files.fail(result::output_failed);
        }
    } else if (encoded != first) {
        // The checksum written first must cover exactly the bytes encoded.
        return files.fail(result::input_failed);
    }
    return files.finish();
}

}  // namespace korin
