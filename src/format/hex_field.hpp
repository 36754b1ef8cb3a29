// Hexadecimal fields: one byte value as two lowercase hexadecimal digits, and
// the tolerant reading of a field that stored cipher texts rely on.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korin {

// The two lowercase digits of every byte value, index = value.
inline constexpr std::array<std::array<char, 2>, 256> hex_field_table = [] {
    constexpr char digits[] = "0123456789abcdef";
    std::array<std::array<char, 2>, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        table[value] = {digits[value >> 4], digits[value & 0xf]};
    }
    return table;
}();

// Writes the field of `value` to out[0], out[1].
inline void format_hex_field(std::uint8_t value, char *out) noexcept {
    out[0] = hex_field_table[value][0];
    out[1] = hex_field_table[value][1];
}

// Value of a hexadecimal digit in either case, or not_a_digit.
inline constexpr std::uint8_t not_a_digit = 0xff;
inline constexpr std::array<std::uint8_t, 256> hex_digit_table = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto &entry : table) entry = not_a_digit;
    for (unsigned c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
    for (unsigned c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (unsigned c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}();

inline constexpr std::uint8_t hex_digit_value(char c) noexcept {
    return hex_digit_table[static_cast<unsigned char>(c)];
}

// Reads a field the way a base-16 strtol reads the same characters: leading
// white space (of the C locale) is skipped, one "+" or "-" and a "0x"/"0X"
// prefix are accepted, digits of either case are taken up to the first
// non-digit, a NUL ends the characters, and a field without digits reads 0.
// Fields are at most two characters, so the value is within -255 ... 255.
constexpr std::int32_t parse_hex_field(std::string_view chars) noexcept {
    std::size_t i = 0;
    const auto at = [&](std::size_t index) { return index < chars.size() ? chars[index] : '\0'; };
    while (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r')) ++i;
    bool negative = false;
    if (at(i) == '+' || at(i) == '-') negative = at(i++) == '-';
    if (at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X') &&
        hex_digit_value(at(i + 2)) != not_a_digit) {
        i += 2;
    }
    std::int32_t value = 0;
    for (; hex_digit_value(at(i)) != not_a_digit; ++i) {
        value = value * 16 + hex_digit_value(at(i));
    }
    return negative ? -value : value;
}

// Whether the two characters at `chars` are both digits, the form every
// writer produces; `value` is their value when they are.
inline bool two_digit_field(const char *chars, unsigned &value) noexcept {
    const unsigned high = hex_digit_value(chars[0]);
    const unsigned low = hex_digit_value(chars[1]);
    value = high << 4 | low;
    return ((high | low) & 0xf0) == 0;
}

// A field of exactly two digits decodes without the general rules; anything
// else takes parse_hex_field.
inline std::int32_t read_hex_field(std::string_view chars) noexcept {
    if (chars.size() == 2) {
        unsigned value;
        if (two_digit_field(chars.data(), value)) return static_cast<std::int32_t>(value);
    }
    return parse_hex_field(chars);
}

}  // namespace korin
