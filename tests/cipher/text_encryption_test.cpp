// Text encryption: exact cipher texts through the clock seam, the argument
// checks that leave the output untouched, and round trips.
#include <gtest/gtest.h>

#include <string>

#include "guarded_buffer.hpp"
#include "korin_encrypt.h"
#include "operations/operations.hpp"

namespace korin {
namespace {

using testing::GuardedBuffer;

std::string encrypted(const std::string &plain, const std::string &key, ClockSeconds seconds) {
    GuardedBuffer output(KORIN_CIPHER_TEXT_SIZE(plain.size()));
    EXPECT_EQ(encrypt_text(plain.c_str(), output.get(), key.c_str(), seconds), KORIN_OK);
    EXPECT_TRUE(output.guard_intact());
    return output.text();
}

std::string decrypted(const std::string &cipher, const std::string &key) {
    GuardedBuffer output(KORIN_PLAIN_TEXT_SIZE(cipher.size()));
    EXPECT_EQ(decrypt_text(cipher.c_str(), output.get(), key.c_str()), KORIN_OK) << cipher;
    EXPECT_TRUE(output.guard_intact());
    return output.text();
}

struct PinnedCase {
    const char *plain;
    const char *key;
    ClockSeconds seconds;
    const char *cipher;
    const char *what;
};

// Worked out by hand: checksum, offset and counter fields, then
// key byte + plain byte + counter per data byte.
constexpr PinnedCase pinned_cases[] = {
    {"abc", "12345", 0, "260245dadde0", "the shortest key"},
    {"Hello, World!", "secret key", 1700000000, "690407b5e296e2e0b2a1cbe2f5e3eb55",
     "a longer text and key"},
    {"\xff\x80\x01", "\xff\xfe\xfd\xfc\xfb", 4294967295u, "80039f9b1ca2",
     "bytes above 0x7f, the last second of the clock"},
    {"x", "12345", 12345, "780027d1", "one byte"},
    {"ab", "AAAAA", 795, "c302fea1a3", "the counter runs 255, then 0"},
};

TEST(EncryptText, WritesTheExactCipherText) {
    for (const auto &[plain, key, seconds, cipher, what] : pinned_cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(encrypted(plain, key, seconds), cipher);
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

TEST(EncryptText, WritesExactlySixPlusTwoNDigitsAndATerminator) {
    const std::string plain(300, 'q');
    GuardedBuffer output(KORIN_CIPHER_TEXT_SIZE(plain.size()));
    ASSERT_EQ(encrypt_text(plain.c_str(), output.get(), "12345", 7), KORIN_OK);
    const std::string cipher = output.text();
    EXPECT_EQ(cipher.size() + 1, output.stated_size());
    EXPECT_EQ(cipher.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(output.guard_intact());
}

// Every byte 0x01 ... 0xff, under keys from the shortest to far beyond the
// range of an offset field, at many seconds: the text comes back unchanged.
TEST(EncryptText, RoundTripsEveryByteUnderKeysOfEveryLength) {
    std::string every_byte;
    for (int byte = 1; byte < 256; ++byte) every_byte += static_cast<char>(byte);
    for (std::size_t key_length = KORIN_MIN_KEY_LENGTH; key_length <= 600;
         key_length += key_length < 20 ? 1 : 37) {
        std::string key;
        for (std::size_t i = 0; i < key_length; ++i) key += static_cast<char>(1 + (i * 97) % 255);
        for (ClockSeconds seconds : {0u, 59u, 86399u, 1700000000u}) {
            const std::string cipher = encrypted(every_byte, key, seconds);
            ASSERT_EQ(cipher.size() + 1, KORIN_CIPHER_TEXT_SIZE(every_byte.size()));
            ASSERT_EQ(decrypted(cipher, key), every_byte)
                << key_length << "-byte key at " << seconds;
        }
    }
}

}  // namespace
}  // namespace korin
