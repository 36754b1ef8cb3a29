// The six-character header that starts every cipher text: checksum, key
// offset and counter start, one hexadecimal field each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/hex_field.hpp"
#include "format/start_values.hpp"

namespace korin {

// Every field of a cipher text, header and data alike, is two digits.
inline constexpr std::size_t field_length = 2;
// Where each header field starts, and the header's length.
inline constexpr std::size_t checksum_at = 0;
inline constexpr std::size_t key_offset_at = checksum_at + field_length;
inline constexpr std::size_t counter_start_at = key_offset_at + field_length;
inline constexpr std::size_t header_length = counter_start_at + field_length;

struct CipherHeader {
    std::uint8_t checksum;
    std::int32_t key_offset;     // signed: a damaged header may read negative
    std::int32_t counter_start;  // signed, likewise
};

inline void format_header(std::uint8_t checksum, StartValues start, char *out) noexcept {
    format_hex_field(checksum, out + checksum_at);
    format_hex_field(start.key_offset, out + key_offset_at);
    format_hex_field(start.counter_start, out + counter_start_at);
}

// Reads the header from the first characters of a cipher text. A field is
// the two characters at its offset, or the one left when the text ends
// there; a field wholly beyond the end reads 0.
inline CipherHeader read_header(std::string_view text) noexcept {
    const auto field = [text](std::size_t offset) {
        return offset < text.size() ? read_hex_field(text.substr(offset, field_length)) : 0;
    };
    return {static_cast<std::uint8_t>(field(checksum_at)), field(key_offset_at),
            field(counter_start_at)};
}

}  // namespace korin
