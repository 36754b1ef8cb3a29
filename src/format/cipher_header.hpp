// The six-character header that starts every cipher text: checksum, key
// offset and counter start, one hexadecimal field each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/hex_field.hpp"
#include "format/start_values.hpp"

namespace korin {

inline constexpr std::size_t header_length = 6;
inline constexpr std::size_t field_length = 2;

struct CipherHeader {
    std::uint8_t checksum;
    std::int32_t key_offset;     // signed: a damaged header may read negative
    std::int32_t counter_start;  // signed, likewise
};

inline void format_header(std::uint8_t checksum, StartValues start, char *out) noexcept {
    format_hex_field(checksum, out);
    format_hex_field(start.key_offset, out + 2);
    format_hex_field(start.counter_start, out + 4);
}

// Reads the header from the first characters of a cipher text. A field is
// the two characters at its offset, or the one left when the text ends
// there; a field wholly beyond the end reads 0.
inline CipherHeader read_header(std::string_view text) noexcept {
    const auto field = [text](std::size_t offset) {
        return offset < text.size() ? read_hex_field(text.substr(offset, field_length)) : 0;
    };
    return {static_cast<std::uint8_t>(field(0)), field(2), field(4)};
}

}  // namespace korin
