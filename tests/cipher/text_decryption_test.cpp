// Text decryption and comparison of hand-made cipher texts: the field rules,
// the checksum, the result codes and what each leaves in the output buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "operations/operations.hpp"

namespace korin {
namespace {

constexpr const char *key = "12345";  // bytes 0x31 ... 0x35
constexpr char untouched = '#';

// The output buffer of exactly the stated size, followed by a guard that
// must survive every call.
struct DecryptBuffer {
    explicit DecryptBuffer(std::size_t cipher_length)
        : size(cipher_length >= 7 ? (cipher_length - 6 + 1) / 2 + 1 : 1),
          bytes(size + 16, untouched) {}
    std::string text() const { return bytes.data(); }
    bool guard_intact() const {
        return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(size), bytes.end(),
                           [](char c) { return c == untouched; });
    }
    bool untouched_entirely() const {
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == untouched; });
    }
    std::size_t size;
    std::vector<char> bytes;
};

struct DecryptCase {
    const char *cipher;
    std::int32_t code;
    const char *plain;
};

// Worked out by hand under the key "12345".
constexpr DecryptCase decrypt_cases[] = {
    {"260245dadde0", 0, "abc"},
    {"260245DADDE0", 0, "abc"},  // upper case digits
    {"26 245dadde0", 0, "abc"},  // white space before a digit
    {"26+245dadde0", 0, "abc"},  // a sign
    {"6100ff92", 0, "a"},        // counter start 255: the first byte uses 0
    {"6100fe91", 0, "a"},        // counter start 254: the first byte uses 255
    {"61-10097", 0, "a"},        // offset -1 is key position 4
    {"78-f27d1", 0, "x"},        // offset -15 is key position 0
    {"6100-192", 0, "a"},        // counter start -1: the first byte uses 0
    {"d500007", 0, "\xd5"},      // a lone last character is a field of its own
    {"d50000 7", 0, "\xd5"},     // white space inside a data field
    {"d50000+7", 0, "\xd5"},     // a sign inside a data field
    {"c30000933498", 0, "ab"},   // the middle byte decodes to 0 and drops out
    {"00", 0, ""},               // header only: the checksum field decides
    {"0", 0, ""},
    {"000000", 0, ""},
    {"zz", 0, ""},  // no digits read as 0
    {"01", -6, ""},
    {"1", -6, ""},
    {"01000", -6, ""},
    {"260245dadde", -6, ""},    // a field cut short
    {"260245dadde0 ", -6, ""},  // an extra field of white space
    {"260245dadde1", -6, ""},
    {"270245dadde0", -6, ""},
    {"260345dadde0", -6, ""},  // another key offset
    {"260246dadde0", -6, ""},  // another counter start
    {"260245dadd\xe0"
     "0",
     -6, ""},  // not a digit
};

TEST(DecryptText, ReadsHandMadeCipherTexts) {
    for (const auto &[cipher, code, plain] : decrypt_cases) {
        DecryptBuffer output(std::string_view(cipher).size());
        EXPECT_EQ(decrypt_text(cipher, output.bytes.data(), key), code) << cipher;
        EXPECT_EQ(output.text(), plain) << cipher;
        EXPECT_TRUE(output.guard_intact()) << cipher;
    }
}

TEST(DecryptText, UnderAWrongKeyFailsTheChecksumAndEmptiesTheOutput) {
    DecryptBuffer output(12);
    EXPECT_EQ(decrypt_text("260245dadde0", output.bytes.data(), "12346"), -6);
    EXPECT_EQ(output.bytes[0], '\0');
}

TEST(DecryptText, AnyOtherDigitInADataFieldFailsTheChecksum) {
    const std::string original = "690407b5e296e2e0b2a1cbe2f5e3eb55";  // "Hello, World!"
    for (std::size_t at = 6; at < original.size(); ++at) {
        for (const char digit : std::string_view("0123456789abcdef")) {
            if (digit == original[at]) continue;
            std::string damaged = original;
            damaged[at] = digit;
            DecryptBuffer output(damaged.size());
            EXPECT_EQ(decrypt_text(damaged.c_str(), output.bytes.data(), "secret key"), -6)
                << damaged;
            EXPECT_EQ(output.bytes[0], '\0') << damaged;
        }
    }
}

struct RefusedCase {
    const char *cipher;
    const char *key;
    std::int32_t code;
};

constexpr RefusedCase refused_cases[] = {
    {"260245dadde0", "1234", -1},
    {"", "1234", -1},  // the key is checked first
    {"", "12345", -2},
};

TEST(DecryptText, RefusesAShortKeyOrAnEmptyCipherTextWithoutTouchingTheOutput) {
    for (const auto &[cipher, refused_key, code] : refused_cases) {
        DecryptBuffer output(16);
        EXPECT_EQ(decrypt_text(cipher, output.bytes.data(), refused_key), code) << cipher;
        EXPECT_TRUE(output.untouched_entirely()) << cipher;
    }
}

struct CompareCase {
    const char *cipher;
    const char *plain;
    const char *key;
    std::int32_t code;
};

constexpr CompareCase compare_cases[] = {
    {"260245dadde0", "abc", key, 0},
    {"260245dadde0", "ABC", key, 0},
    {"260245dadde0", "aBc", key, 0},
    {"260245DADDE0", "abc", key, 0},
    {"260245dadde0", "ab", key, -5},
    {"260245dadde0", "abcd", key, -5},
    {"260245dadde0", "abd", key, -5},
    {"260245dadde0", "", key, -5},
    {"c30000933498", "AB", key, 0},  // the zero byte is not part of the text
    {"00", "", key, 0},
    {"00", "a", key, -5},
    {"260245dadde1", "abc", key, -6},  // damaged: reported as such, not as different
    {"260245dadde1", "xyz", key, -6},
    {"260245dadde0", "abc", "12346", -6},
    {"260245dadde0", "abc", "1234", -1},
    {"", "abc", "1234", -1},
    {"", "abc", key, -2},
};

TEST(CompareText, DecidesOnHandMadeCipherTexts) {
    for (const auto &[cipher, plain, compare_key, code] : compare_cases) {
        EXPECT_EQ(compare_text(cipher, plain, compare_key), code)
            << '"' << cipher << "\" against \"" << plain << '"';
    }
}

std::string encrypted(const std::string &plain) {
    std::vector<char> output(6 + 2 * plain.size() + 1);
    EXPECT_EQ(encrypt_text(plain.c_str(), output.data(), key, 42), 0);
    return output.data();
}

TEST(CompareText, IgnoresTheCaseOfAsciiLettersOnly) {
    struct {
        const char *stored;
        const char *tested;
        std::int32_t code;
    } const cases[] = {
        {"Mixed Case 123", "MIXED CASE 123", 0},
        {"Mixed Case 123", "mixed case 123", 0},
        {"[\\]^_`", "{|}~\x7f@", -5},          // 0x20 apart but not letters
        {"\xc0\xc9\xd6", "\xe0\xe9\xf6", -5},  // letters of no ASCII case
        {"@", "`", -5},
    };
    for (const auto &[stored, tested, code] : cases) {
        EXPECT_EQ(compare_text(encrypted(stored).c_str(), tested, key), code) << stored;
    }
}

// Cipher texts far longer than any working buffer are compared in full.
TEST(CompareText, ComparesTextsOfAnyLength) {
    std::string plain(5000, 'k');
    plain += "END";
    const std::string cipher = encrypted(plain);
    EXPECT_EQ(compare_text(cipher.c_str(), plain.c_str(), key), 0);
    std::string last_differs = plain;
    last_differs.back() = 'X';
    EXPECT_EQ(compare_text(cipher.c_str(), last_differs.c_str(), key), -5);
    EXPECT_EQ(compare_text(cipher.c_str(), plain.substr(0, 5002).c_str(), key), -5);
}

}  // namespace
}  // namespace korin
