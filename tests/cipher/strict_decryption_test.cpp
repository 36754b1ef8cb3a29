// The strict decryption the SQL extensions use: for every text, well-formed
// or not, the same answer as the cipher-text check followed by decryption,
// which it folds into one reading of the text.
#include "operations/strict_decryption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "guarded_buffer.hpp"
#include "korin_encrypt.h"
#include "operations/operations.hpp"

namespace korin {
namespace {

using testing::GuardedBuffer;

constexpr std::string_view key = "a key of some length";

// What the check and then decrypt() give for `cipher` under `key_text`.
struct Outcome {
    korin_cipher_text_fault fault;
    std::int32_t code;  // where well-formed
    std::string plain;  // where the code is KORIN_OK
};

Outcome check_then_decrypt(const std::string &cipher, const std::string &key_text) {
    Outcome expected{};
    if (!cipher.empty() && korin_check_cipher_text(cipher.data(), cipher.size(), &expected.fault) !=
                               KORIN_CIPHER_TEXT_WELL_FORMED) {
        return expected;
    }
    expected.fault = {KORIN_CIPHER_TEXT_WELL_FORMED, 0, 0};
    GuardedBuffer output(KORIN_PLAIN_TEXT_SIZE(cipher.size()));
    expected.code = decrypt_text(cipher.c_str(), output.get(), key_text.c_str());
    if (expected.code == KORIN_OK) expected.plain = output.text();
    return expected;
}

void expect_agreement(const std::string &cipher, const std::string &key_text,
                      const std::string &what) {
    const Outcome expected = check_then_decrypt(cipher, key_text);
    GuardedBuffer output(KORIN_PLAIN_TEXT_SIZE(cipher.size()));
    korin_cipher_text_fault fault{};
    std::int32_t code = 12345;
    std::size_t plain_length = 0;
    const korin_cipher_text_fault_kind kind =
        korin_decrypt_strict(cipher.data(), cipher.size(), key_text.data(), key_text.size(),
                             output.get(), &plain_length, &code, &fault);
    const auto context = ::testing::Message() << what << ": \"" << cipher << '"';
    EXPECT_TRUE(output.guard_intact()) << context;
    EXPECT_EQ(kind, expected.fault.kind) << context;
    EXPECT_EQ(fault.kind, expected.fault.kind) << context;
    EXPECT_EQ(fault.position, expected.fault.position) << context;
    EXPECT_EQ(fault.character, expected.fault.character) << context;
    if (kind != KORIN_CIPHER_TEXT_WELL_FORMED) {
        EXPECT_EQ(code, 12345) << context << ": a refusal leaves the code";
        EXPECT_EQ(output.text(), "") << context;
        // Refused before decoding, the buffer is as it was; after, none of
        // what was decoded stays in it.
        EXPECT_TRUE(std::all_of(output.get(), output.get() + output.stated_size(), [](char c) {
            return c == '\0' || c == GuardedBuffer::pattern;
        })) << context;
        return;
    }
    EXPECT_EQ(code, expected.code) << context;
    if (code == KORIN_OK) {
        EXPECT_EQ(plain_length, expected.plain.size()) << context;
        EXPECT_EQ(std::string(output.get(), plain_length), expected.plain) << context;
        EXPECT_EQ(output.get()[plain_length], '\0') << context;
    }
}

std::string encrypted(const std::string &plain, ClockSeconds seconds) {
    std::string cipher(KORIN_CIPHER_TEXT_SIZE(plain.size()), '\0');
    EXPECT_EQ(encrypt_text(plain.c_str(), cipher.data(), std::string(key).c_str(), seconds),
              KORIN_OK);
    cipher.resize(cipher.size() - 1);
    return cipher;
}

// Texts that the length, the header or the key decide.
TEST(StrictDecryption, AgreesOnLengthHeaderAndKeyCases) {
    const std::string valid = encrypted("abc", 1000);
    const std::string short_key = "abc";
    const struct {
        std::string cipher;
        std::string key_text;
        const char *what;
    } cases[] = {
        {"", std::string(key), "empty"},
        {"", short_key, "empty, short key"},
        {"0a1b2", std::string(key), "shorter than the header"},
        {"0a1b2c3", std::string(key), "odd length"},
        {"000000", std::string(key), "header only"},
        {"010000", std::string(key), "header only, checksum 1"},
        {valid, std::string(key), "valid"},
        {valid, short_key, "valid, short key"},
        {valid, "another key entirely", "valid, wrong key"},
        {"zz", short_key, "junk, short key: the fault first"},
        {"0a1b2c3", short_key, "odd length, short key"},
        {"0g0000" + valid.substr(6), std::string(key), "a non-digit in the header"},
        {"0g0000" + valid.substr(6), short_key, "a non-digit in the header, short key"},
        {valid + "\n", std::string(key), "a trailing line end"},
        {valid + "\r\n", std::string(key), "a trailing CR LF"},
        {valid.substr(0, 8) + '\0' + valid.substr(9), std::string(key), "a NUL byte"},
    };
    for (const auto &c : cases) expect_agreement(c.cipher, c.key_text, c.what);
}

// Every place of one character that is not a digit, in texts long enough for
// every vector step and tail, and both cases of the digits.
TEST(StrictDecryption, AgreesOnANonDigitAtEveryPlace) {
    std::mt19937 generator(20261230);
    constexpr std::string_view non_digits = std::string_view(" \0gG+-x/:@`\xff\t", 13);
    for (const std::size_t plain_length : {1, 15, 16, 17, 31, 32, 33, 64, 65, 100}) {
        std::string plain;
        for (std::size_t i = 0; i < plain_length; ++i) {
            plain.push_back(static_cast<char>('!' + generator() % 90));
        }
        std::string cipher = encrypted(plain, static_cast<ClockSeconds>(generator()));
        expect_agreement(cipher, std::string(key), "valid");
        for (char &c : cipher) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        expect_agreement(cipher, std::string(key), "valid, uppercase");
        for (std::size_t place = 0; place < cipher.size(); ++place) {
            std::string bad = cipher;
            bad[place] = non_digits[generator() % non_digits.size()];
            expect_agreement(bad, std::string(key), "one non-digit");
        }
    }
}

}  // namespace
}  // namespace korin
