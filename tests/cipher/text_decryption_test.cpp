// Text decryption and comparison of hand-made cipher texts: the field rules,
// the checksum, the result codes and what each leaves in the output buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ascii_case.hpp"
#include "guarded_buffer.hpp"
#include "korin_encrypt.h"
#include "operations/operations.hpp"

namespace korin {
namespace {

using testing::GuardedBuffer;
using testing::swap_ascii_case;

constexpr const char *key = "12345";  // bytes 0x31 ... 0x35

// An output buffer of exactly the size decryption states for `cipher`.
GuardedBuffer output_for(std::string_view cipher) {
    return GuardedBuffer(KORIN_PLAIN_TEXT_SIZE(cipher.size()));
}

struct DecryptCase {
    const char *cipher;
    std::int32_t code;
    const char *plain;
    const char *what;
};

constexpr std::int32_t ok = KORIN_OK;
constexpr std::int32_t mismatch = KORIN_DECRYPT_CHECKSUM_MISMATCH;

// Worked out by hand under the key "12345".
constexpr DecryptCase decrypt_cases[] = {
    {"260245dadde0", ok, "abc", "lowercase digits"},
    {"260245DADDE0", ok, "abc", "uppercase digits"},
    {"26 245dadde0", ok, "abc", "white space before a digit"},
    {"26+245dadde0", ok, "abc", "a sign"},
    {"6100ff92", ok, "a", "counter start 255: the first byte uses 0"},
    {"6100fe91", ok, "a", "counter start 254: the first byte uses 255"},
    {"61-10097", ok, "a", "offset -1 is key position 4"},
    {"78-f27d1", ok, "x", "offset -15 is key position 0"},
    {"6100-192", ok, "a", "counter start -1: the first byte uses 0"},
    {"d500007", ok, "\xd5", "a lone last character is a field of its own"},
    {"d50000 7", ok, "\xd5", "white space inside a data field"},
    {"d50000+7", ok, "\xd5", "a sign inside a data field"},
    {"c30000933498", ok, "ab", "the middle byte decodes to 0 and drops out"},
    {"00", ok, "", "header only: the checksum field decides"},
    {"0", ok, "", "a one-character checksum field"},
    {"000000", ok, "", "a whole header and no data"},
    {"zz", ok, "", "no digits read as 0"},
    {"01", mismatch, "", "header only, checksum 1"},
    {"1", mismatch, "", "a one-character checksum field of 1"},
    {"01000", mismatch, "", "a cut header, checksum 1"},
    {"260245dadde", mismatch, "", "a field cut short"},
    {"260245dadde0 ", mismatch, "", "an extra field of white space"},
    {"260245dadde1", mismatch, "", "another last digit"},
    {"270245dadde0", mismatch, "", "another checksum"},
    {"260345dadde0", mismatch, "", "another key offset"},
    {"260246dadde0", mismatch, "", "another counter start"},
    {"260245dadd\xe0"
     "0",
     mismatch, "", "not a digit"},
};

TEST(DecryptText, ReadsHandMadeCipherTexts) {
    for (const auto &[cipher, code, plain, what] : decrypt_cases) {
        SCOPED_TRACE(::testing::Message() << what << ": \"" << cipher << '"');
        GuardedBuffer output = output_for(cipher);
        EXPECT_EQ(decrypt_text(cipher, output.get(), key), code);
        EXPECT_EQ(output.text(), plain);
        EXPECT_TRUE(output.guard_intact());
    }
}

// Nothing decoded stays in the buffer: after one damaged digit the rest is
// still the plain text.
bool all_zero(const GuardedBuffer &output) {
    return std::all_of(output.get(), output.get() + output.stated_size(),
                       [](char c) { return c == '\0'; });
}

TEST(DecryptText, UnderAWrongKeyFailsTheChecksumAndEmptiesTheOutput) {
    GuardedBuffer output = output_for("260245dadde0");
    EXPECT_EQ(decrypt_text("260245dadde0", output.get(), "12346"), mismatch);
    EXPECT_TRUE(all_zero(output));
    EXPECT_TRUE(output.guard_intact());
}

TEST(DecryptText, AnyOtherDigitInADataFieldFailsTheChecksum) {
    const std::string original = "690407b5e296e2e0b2a1cbe2f5e3eb55";  // "Hello, World!"
    for (std::size_t at = 6; at < original.size(); ++at) {
        for (const char digit : std::string_view("0123456789abcdef")) {
            if (digit == original[at]) continue;
            std::string damaged = original;
            damaged[at] = digit;
            GuardedBuffer output = output_for(damaged);
            EXPECT_EQ(decrypt_text(damaged.c_str(), output.get(), "secret key"), mismatch)
                << damaged;
            EXPECT_TRUE(all_zero(output)) << damaged;
            EXPECT_TRUE(output.guard_intact()) << damaged;
        }
    }
}

struct CompareCase {
    const char *cipher;
    const char *plain;
    const char *key;
    std::int32_t code;
    const char *what;
};

constexpr std::int32_t differ = KORIN_COMPARE_DIFFERENT;

constexpr CompareCase compare_cases[] = {
    {"260245dadde0", "abc", key, ok, "the same text"},
    {"260245dadde0", "ABC", key, ok, "in capitals"},
    {"260245dadde0", "aBc", key, ok, "in mixed case"},
    {"260245DADDE0", "abc", key, ok, "uppercase digits"},
    {"260245dadde0", "ab", key, differ, "shorter"},
    {"260245dadde0", "abcd", key, differ, "longer"},
    {"260245dadde0", "abd", key, differ, "another last letter"},
    {"260245dadde0", "", key, differ, "empty"},
    {"c30000933498", "AB", key, ok, "the zero byte is not part of the text"},
    {"00", "", key, ok, "no data, empty"},
    {"00", "a", key, differ, "no data, one letter"},
    {"260245dadde1", "abc", key, mismatch, "damaged: reported as such, not as different"},
    {"260245dadde1", "xyz", key, mismatch, "damaged and different"},
    {"260245dadde0", "abc", "12346", mismatch, "a wrong key"},
    {"260245dadde0", "abc", "1234", KORIN_DECRYPT_KEY_TOO_SHORT, "a short key"},
    {"", "abc", "1234", KORIN_DECRYPT_KEY_TOO_SHORT, "the key is checked first"},
    {"", "abc", key, KORIN_DECRYPT_CIPHER_EMPTY, "an empty cipher text"},
};

TEST(CompareText, DecidesOnHandMadeCipherTexts) {
    for (const auto &[cipher, plain, compare_key, code, what] : compare_cases) {
        SCOPED_TRACE(::testing::Message()
                     << what << ": \"" << cipher << "\" against \"" << plain << '"');
        EXPECT_EQ(compare_text(cipher, plain, compare_key), code);
    }
}

std::string encrypted(const std::string &plain) {
    std::vector<char> output(KORIN_CIPHER_TEXT_SIZE(plain.size()));
    EXPECT_EQ(encrypt_text(plain.c_str(), output.data(), key, 42), ok);
    return output.data();
}

TEST(CompareText, IgnoresTheCaseOfAsciiLettersOnly) {
    struct {
        const char *stored;
        std::string tested;
        std::int32_t code;
        const char *what;
    } const cases[] = {
        {"Mixed Case 123", swap_ascii_case("Mixed Case 123"), ok, "every case swapped"},
        {"Mixed Case 123", "MIXED CASE 123", ok, "in capitals"},
        {"Mixed Case 123", "mixed case 123", ok, "in small letters"},
        {"[\\]^_`", "{|}~\x7f@", differ, "0x20 apart but not letters"},
        {"\xc0\xc9\xd6", "\xe0\xe9\xf6", differ, "letters of no ASCII case"},
        {"@", "`", differ, "the characters before 'A' and 'a'"},
    };
    for (const auto &[stored, tested, code, what] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(compare_text(encrypted(stored).c_str(), tested.c_str(), key), code);
    }
}

// Cipher texts far longer than any working buffer are compared in full.
TEST(CompareText, ComparesTextsOfAnyLength) {
    std::string plain(5000, 'k');
    plain += "END";
    const std::string cipher = encrypted(plain);
    EXPECT_EQ(compare_text(cipher.c_str(), plain.c_str(), key), ok);
    std::string last_differs = plain;
    last_differs.back() = 'X';
    EXPECT_EQ(compare_text(cipher.c_str(), last_differs.c_str(), key), differ);
    EXPECT_EQ(compare_text(cipher.c_str(), plain.substr(0, 5002).c_str(), key), differ);
}

}  // namespace
}  // namespace korin
