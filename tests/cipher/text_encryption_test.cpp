// Text encryption: exact cipher texts through the clock seam, the argument
// checks that leave the output untouched, and round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "operations/operations.hpp"

namespace korin {
namespace {

std::string encrypted(const std::string &plain, const std::string &key, ClockSeconds seconds) {
    std::vector<char> output(6 + 2 * plain.size() + 1, '#');
    EXPECT_EQ(encrypt_text(plain.c_str(), output.data(), key.c_str(), seconds), 0);
    return output.data();
}

std::string decrypted(const std::string &cipher, const std::string &key) {
    std::vector<char> output(cipher.size() / 2 + 1, '#');
    EXPECT_EQ(decrypt_text(cipher.c_str(), output.data(), key.c_str()), 0) << cipher;
    return output.data();
}

struct PinnedCase {
    const char *plain;
    const char *key;
    ClockSeconds seconds;
    const char *cipher;
};

// Worked out by hand: checksum, offset and counter fields, then
// key byte + plain byte + counter per data byte.
constexpr PinnedCase pinned_cases[] = {
    {"abc", "12345", 0, "260245dadde0"},
    {"Hello, World!", "secret key", 1700000000, "690407b5e296e2e0b2a1cbe2f5e3eb55"},
    {"\xff\x80\x01", "\xff\xfe\xfd\xfc\xfb", 4294967295u, "80039f9b1ca2"},
    {"x", "12345", 12345, "780027d1"},
    {"ab", "AAAAA", 795, "c302fea1a3"},  // counter 255, then 0
};

TEST(EncryptText, WritesTheExactCipherText) {
    for (const auto &[plain, key, seconds, cipher] : pinned_cases) {
        EXPECT_EQ(encrypted(plain, key, seconds), cipher) << plain;
    }
}

TEST(EncryptText, IsTheSameWithinASecondAndDrawsAnewTheNext) {
    const std::string plain = "the same text";
    const std::string key = "the same key";
    const std::string first = encrypted(plain, key, 1000);
    EXPECT_EQ(encrypted(plain, key, 1000), first);
    const std::string next = encrypted(plain, key, 1001);
    EXPECT_NE(next.substr(2, 4), first.substr(2, 4));
    EXPECT_EQ(decrypted(next, key), plain);
    EXPECT_EQ(decrypted(first, key), plain);
}

struct RefusedCase {
    const char *plain;
    const char *key;
    std::int32_t code;
};

constexpr RefusedCase refused_cases[] = {
    {"text", "1234", -3},
    {"text", "", -3},
    {"", "1234", -3},  // the key is checked first
    {"", "12345", -4},
};

TEST(EncryptText, RefusesAShortKeyOrAnEmptyTextWithoutTouchingTheOutput) {
    for (const auto &[plain, key, code] : refused_cases) {
        char output[32];
        std::fill(std::begin(output), std::end(output), '#');
        EXPECT_EQ(encrypt_text(plain, output, key, 0), code) << '"' << plain << "\" \"" << key;
        EXPECT_TRUE(
            std::all_of(std::begin(output), std::end(output), [](char c) { return c == '#'; }));
    }
}

TEST(EncryptText, WritesExactlySixPlusTwoNDigitsAndATerminator) {
    const std::string plain(300, 'q');
    std::vector<char> output(6 + 2 * plain.size() + 8, '#');
    ASSERT_EQ(encrypt_text(plain.c_str(), output.data(), "12345", 7), 0);
    const std::string_view cipher(output.data(), 6 + 2 * plain.size());
    EXPECT_EQ(cipher.find_first_not_of("0123456789abcdef"), std::string_view::npos);
    EXPECT_EQ(output[6 + 2 * plain.size()], '\0');
    EXPECT_EQ(output[6 + 2 * plain.size() + 1], '#');
}

// Every byte 0x01 ... 0xff, under keys from the shortest to far beyond the
// range of an offset field, at many seconds: the text comes back unchanged.
TEST(EncryptText, RoundTripsEveryByteUnderKeysOfEveryLength) {
    std::string every_byte;
    for (int byte = 1; byte < 256; ++byte) every_byte += static_cast<char>(byte);
    for (std::size_t key_length = 5; key_length <= 600; key_length += key_length < 20 ? 1 : 37) {
        std::string key;
        for (std::size_t i = 0; i < key_length; ++i) key += static_cast<char>(1 + (i * 97) % 255);
        for (ClockSeconds seconds : {0u, 59u, 86399u, 1700000000u}) {
            const std::string cipher = encrypted(every_byte, key, seconds);
            ASSERT_EQ(cipher.size(), 6 + 2 * every_byte.size());
            ASSERT_EQ(decrypted(cipher, key), every_byte)
                << key_length << "-byte key at " << seconds;
        }
    }
}

}  // namespace
}  // namespace korin
