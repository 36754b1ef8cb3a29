// Walks the data fields of a cipher text held in memory and hands the decoded
// bytes to a visitor, a run at a time; shared by text decryption and
// comparison.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/cipher_header.hpp"
#include "operations/field_runs.hpp"
#include "operations/secret_key_stream.hpp"

namespace korin {

// The number of data fields of a cipher text of `length` characters: the
// last one is a single character when the data part has odd length.
constexpr std::size_t text_field_count(std::size_t length) noexcept {
    return length <= header_length ? 0 : (length - header_length + 1) / field_length;
}

// Decodes the data fields of `cipher` after its header: field k starts at
// offset 6 + 2k and is two characters, or one when the text ends after it.
// The bytes are decoded into `buffer` (not empty), zero bytes included, and
// each filled run of it is handed to visit(std::span<const std::uint8_t>).
// Returns the 8-bit sum of all decoded bytes; sets `non_digit` where a
// character of the fields is not a hexadecimal digit.
template <class Visitor>
std::uint8_t decode_text_fields(std::string_view cipher, const CipherHeader &header,
                                std::span<const unsigned char> key, std::span<std::uint8_t> buffer,
                                bool &non_digit, Visitor &&visit) noexcept {
    const std::size_t fields = text_field_count(cipher.size());
    if (fields == 0) return 0;
    const char *data = cipher.data() + header_length;
    const std::size_t whole_fields = (cipher.size() - header_length) / field_length;
    std::array<std::uint8_t, key_stream_chunk> repeated_key;
    SecretKeyStream stream(key, header.key_offset, header.counter_start, repeated_key, fields);
    unsigned sum = 0;
    for (std::size_t done = 0; done < fields;) {
        const std::size_t count = std::min(buffer.size(), fields - done);
        const std::size_t whole = std::min(count, whole_fields - done);
        sum +=
            decode_field_runs(stream, data + field_length * done, whole, buffer.data(), non_digit);
        if (whole < count) {  // the one-character last field
            const char last = data[field_length * (done + whole)];
            if (hex_digit_value(last) == not_a_digit) non_digit = true;
            buffer[whole] = decode_lone_field(stream, last);
            sum += buffer[whole];
        }
        visit(std::span<const std::uint8_t>(buffer.first(count)));
        done += count;
    }
    return static_cast<std::uint8_t>(sum);
}

}  // namespace korin
