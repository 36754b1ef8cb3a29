// Hexadecimal fields: the writer's exact form and the reader's tolerance,
// checked against the C library's own base-16 conversion.
#include "format/hex_field.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korin {
namespace {

// What a base-16 strtol makes of exactly these characters.
long strtol_of_field(std::string_view chars) {
    // strtol needs a terminating zero, which a view does not promise. A zero byte within the
    // characters ends the number early, and characters that form no number give 0.
    const std::string copy(chars);
    return std::strtol(copy.c_str(), nullptr, 16);
}

TEST(FormatHexField, WritesTwoLowercaseDigitsForEveryValue) {
    for (unsigned value = 0; value < 256; ++value) {
        char expected[3];
        std::snprintf(expected, sizeof expected, "%02x", value);
        // Holds exactly two characters without a terminator, hence the explicit length when it is
        // compared.
        char field[2];
        format_hex_field(static_cast<std::uint8_t>(value), field);
        EXPECT_EQ(std::string(field, 2), expected) << "value " << value;
    }
}

TEST(ParseHexField, AgreesWithStrtolOnEveryFieldOfOneOrTwoCharacters) {
    // Covers all 256 single characters and all 65536 pairs, so signs, white space, prefixes and
    // zero bytes are met in both places.
    for (unsigned first = 0; first < 256; ++first) {
        const char one[] = {static_cast<char>(first)};
        ASSERT_EQ(parse_hex_field({one, 1}), strtol_of_field({one, 1})) << "char " << first;
        for (unsigned second = 0; second < 256; ++second) {
            const char two[] = {static_cast<char>(first), static_cast<char>(second)};
            ASSERT_EQ(parse_hex_field({two, 2}), strtol_of_field({two, 2}))
                << "chars " << first << ", " << second;
            // read_hex_field must give the same value as parse_hex_field for two characters,
            // whichever way it gets there.
            ASSERT_EQ(read_hex_field({two, 2}), parse_hex_field({two, 2}))
                << "chars " << first << ", " << second;
        }
    }
}

struct FieldCase {
    const char *chars;
    // Signed, because a minus sign counts: "-f" is -15.
    std::int32_t value;
};

// The rules stored cipher texts depend on, written out.
constexpr FieldCase field_cases[] = {
    {"0a", 10},  {"0A", 10}, {"ff", 255}, {"FF", 255}, {"7", 7},  {"f", 15}, {" 5", 5}, {"\t9", 9},
    {"\n\r", 0}, {"+7", 7},  {"-f", -15}, {"-0", 0},   {"0x", 0}, {"0X", 0}, {"5g", 5}, {"g5", 0},
    {"", 0},     {"--", 0},  {"+-", 0},   {"- ", 0},   {"x1", 0}, {"1x", 1},
};

// Reading stops at the first character that does not fit: "5g" gives 5 but "g5" gives 0. A prefix
// such as "0x" fills the whole field and leaves no digit, so it gives 0.
TEST(ParseHexField, FollowsTheFieldRules) {
    for (const auto &[chars, value] : field_cases) {
        EXPECT_EQ(parse_hex_field(chars), value) << '"' << chars << '"';
        EXPECT_EQ(read_hex_field(chars), value) << '"' << chars << '"';
    }
}

TEST(ParseHexField, StopsAtAnEmbeddedNul) {
    // The digit behind the zero byte is not reached, so the result is 0 and not 15.
    EXPECT_EQ(parse_hex_field(std::string_view("\0f", 2)), 0);
    EXPECT_EQ(parse_hex_field(std::string_view("a\0", 2)), 10);
    EXPECT_EQ(read_hex_field(std::string_view("a\0", 2)), 10);
}

}  // namespace
}  // namespace korin
