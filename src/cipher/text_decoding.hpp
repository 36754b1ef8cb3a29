// Walks the data fields of a cipher text held in memory and hands each
// decoded byte to a visitor; shared by text decryption and comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cipher_header.hpp"
#include "key_stream.hpp"

namespace korin {

// Decodes the data fields of `cipher` after its header: field k starts at
// offset 6 + 2k and is two characters, or one when the text ends after it.
// Calls visit(byte) for every decoded byte, zero bytes included, and returns
// the 8-bit sum of all of them.
template <class Visitor>
std::uint8_t decode_text_fields(std::string_view cipher, const CipherHeader &header,
                                std::span<const unsigned char> key, Visitor &&visit) noexcept {
    if (cipher.size() <= header_length) return 0;
    KeyStream stream(key, header.key_offset, header.counter_start);
    unsigned sum = 0;
    for (std::size_t at = header_length; at < cipher.size(); at += field_length) {
        const std::int32_t field = read_hex_field(cipher.substr(at, field_length));
        const auto byte = static_cast<std::uint8_t>(field - stream.next());
        sum += byte;
        visit(byte);
    }
    return static_cast<std::uint8_t>(sum);
}

}  // namespace korin
