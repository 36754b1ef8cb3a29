// File decryption: a cipher-text file becomes the bytes that were encrypted,
// one output byte per data field, zero bytes included.
#include <array>
#include <span>

#include "format/cipher_header.hpp"
#include "operations/field_runs.hpp"
#include "operations/file_blocks.hpp"
#include "operations/opened_files.hpp"
#include "operations/operations.hpp"
#include "operations/result_codes.hpp"
#include "operations/secret_key_stream.hpp"
#include "platform/file.hpp"
#include "platform/secure_wipe.hpp"

namespace korin {

std::int32_t decrypt_file(const char *input_path, const char *output_path,
                          const char *key) noexcept {
    OpenedFiles files(input_path, output_path, key);
    return decrypt_open_files(files);
}

std::int32_t decrypt_open_files(OpenedFiles &files) noexcept {
    if (files.opening_result() != result::ok) return files.opening_result();
    File &input = files.input();
    File &output = files.output();
    const std::span key_bytes = files.key();

    // A block of cipher text is decoded over itself: the decoded bytes fill
    // the front of the buffer (the codec allows it).
    WipedArray<char, cipher_block_size> cipher;
    auto *const plain = reinterpret_cast<unsigned char *>(cipher.data());

    // A read returns fewer characters than asked only at the end of the file
    // (or on an error).
    const std::size_t header_got = input.read(cipher.data(), header_length);
    if (input.failed()) return files.fail(result::input_failed);
    if (header_got < header_length) return files.fail(result::file_checksum_mismatch);
    const CipherHeader header = read_header({cipher.data(), header_length});

    std::array<std::uint8_t, key_stream_chunk> repeated_key;  // the stream wipes what it fills
    SecretKeyStream stream(key_bytes, header.key_offset, header.counter_start, repeated_key,
                           repeated_key.size());
    unsigned sum = 0;
    // Whole blocks of cipher text decode to whole blocks of output, so the
    // writes start at multiples of the half block size and fill the file's
    // pages whole.
    for (std::size_t got = cipher.size(); got == cipher.size();) {
        if (files.stop_requested()) return files.fail(result::output_failed);
        got = input.read(cipher.data(), cipher.size());
        std::size_t decoded = got / field_length;
        sum += decode_field_runs(stream, cipher.data(), decoded, plain);
        // The last field of a file with an odd number of data characters is
        // one character, read on its own.
        if (got % field_length != 0) {
            plain[decoded] = decode_lone_field(stream, cipher[got - 1]);
            sum += plain[decoded++];
        }
        if (!output.write(plain, decoded)) return files.fail(result::output_failed);
    }
    if (input.failed()) return files.fail(result::input_failed);
    if (static_cast<std::uint8_t>(sum) != header.checksum)
        return files.fail(result::file_checksum_mismatch);
    return files.finish();
}

}  // namespace korin
