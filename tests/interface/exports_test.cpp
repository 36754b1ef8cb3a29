// The eleven exports through the public header and the shared library: both
// families report the same code for every outcome, each in its own form.
#include "korin_encrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scratch_folder.hpp"

namespace {

using korin::testing::read_file;
using korin::testing::write_file;

enum class Operation { encrypt, decrypt, compare, encryptf, decryptf };

const char *name_of(Operation operation) {
    constexpr const char *names[] = {"encrypt", "decrypt", "compare", "encryptf", "decryptf"};
    return names[static_cast<int>(operation)];
}

struct Case {
    Operation operation;
    const char *first;   // text, cipher text or input file name
    const char *second;  // text to compare or output file name; unused otherwise
    const char *key;
    std::int32_t code;
};

constexpr const char *cipher_of_abc = "260245dadde0";  // "abc" under "12345"

constexpr Case cases[] = {
    {Operation::encrypt, "abc", "", "12345", 0},
    {Operation::encrypt, "abc", "", "1234", -3},
    {Operation::encrypt, "", "", "12345", -4},
    {Operation::encrypt, "", "", "1234", -3},
    {Operation::decrypt, cipher_of_abc, "", "12345", 0},
    {Operation::decrypt, cipher_of_abc, "", "1234", -1},
    {Operation::decrypt, "", "", "12345", -2},
    {Operation::decrypt, cipher_of_abc, "", "54321", -6},
    {Operation::compare, cipher_of_abc, "ABC", "12345", 0},
    {Operation::compare, cipher_of_abc, "abc", "1234", -1},
    {Operation::compare, "", "abc", "12345", -2},
    {Operation::compare, cipher_of_abc, "abd", "12345", -5},
    {Operation::compare, "260245dadde1", "abc", "12345", -6},
    {Operation::encryptf, "plain", "out", "12345", 0},
    {Operation::encryptf, "missing", "out", "12345", -1},
    {Operation::encryptf, "plain", "no folder/out", "12345", -2},
    {Operation::encryptf, "plain", "out", "1234", -3},
    {Operation::decryptf, "cipher", "out", "12345", 0},
    {Operation::decryptf, "missing", "out", "12345", -1},
    {Operation::decryptf, "cipher", "no folder/out", "12345", -2},
    {Operation::decryptf, "cipher", "out", "1234", -3},
    {Operation::decryptf, "cipher", "out", "54321", -6},
};

class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(folder_.file("plain"), "abc");
        write_file(folder_.file("cipher"), cipher_of_abc);
    }

    // Calls the integer family; checks that the stored code is the returned one.
    std::int32_t call_integer(const Case &c) {
        std::int32_t stored = 12345;
        const std::string first = path_or_text(c, c.first);
        const std::string second = path_or_text(c, c.second);
        std::int32_t returned = 0;
        switch (c.operation) {
            case Operation::encrypt:
                returned = encrypt(c.first, output_, c.key, &stored);
                break;
            case Operation::decrypt:
                returned = decrypt(c.first, output_, c.key, &stored);
                break;
            case Operation::compare:
                returned = compare(c.first, c.second, c.key, &stored);
                break;
            case Operation::encryptf:
                returned = encryptf(first.c_str(), second.c_str(), c.key, &stored);
                break;
            case Operation::decryptf:
                returned = decryptf(first.c_str(), second.c_str(), c.key, &stored);
                break;
        }
        EXPECT_EQ(stored, returned) << name_of(c.operation);
        return returned;
    }

    // Calls the text family with a result buffer of three marked bytes.
    std::string call_text(const Case &c, char (&result)[3]) {
        std::memcpy(result, "XYZ", 3);
        const std::string first = path_or_text(c, c.first);
        const std::string second = path_or_text(c, c.second);
        switch (c.operation) {
            case Operation::encrypt:
                pencrypt(c.first, output_, c.key, result);
                break;
            case Operation::decrypt:
                pdecrypt(c.first, output_, c.key, result);
                break;
            case Operation::compare:
                pcompare(c.first, c.second, c.key, result);
                break;
            case Operation::encryptf:
                pencryptf(first.c_str(), second.c_str(), c.key, result);
                break;
            case Operation::decryptf:
                pdecryptf(first.c_str(), second.c_str(), c.key, result);
                break;
        }
        return std::string(result, strnlen(result, 3));
    }

    std::string path_or_text(const Case &c, const char *argument) const {
        const bool file = c.operation == Operation::encryptf || c.operation == Operation::decryptf;
        return file ? folder_.file(argument) : argument;
    }

    korin::testing::ScratchFolder folder_;
    char output_[64] = {};
};

TEST_F(Exports, BothFamiliesReportEveryOutcomeAlike) {
    for (const Case &c : cases) {
        EXPECT_EQ(call_integer(c), c.code) << name_of(c.operation) << " \"" << c.first << '"';
        char result[3];
        const std::string text = call_text(c, result);
        EXPECT_EQ(text, std::to_string(c.code)) << name_of(c.operation) << " \"" << c.first << '"';
        if (c.code == 0) {
            EXPECT_EQ(result[2], 'Z') << "a success writes two bytes only";
        }
    }
}

TEST_F(Exports, TextFamilyRoundTripsATextAndAFile) {
    char cipher[6 + 2 * 11 + 1];
    char result[3];
    pencrypt("Hello World", cipher, "a key", result);
    ASSERT_STREQ(result, "0");
    char plain[12];
    pdecrypt(cipher, plain, "a key", result);
    ASSERT_STREQ(result, "0");
    EXPECT_STREQ(plain, "Hello World");

    const std::string content("\r\n\x1a\0\xff", 5);
    write_file(folder_.file("binary"), content);
    pencryptf(folder_.file("binary").c_str(), folder_.file("binary.cipher").c_str(), "a key",
              result);
    ASSERT_STREQ(result, "0");
    pdecryptf(folder_.file("binary.cipher").c_str(), folder_.file("binary.back").c_str(), "a key",
              result);
    ASSERT_STREQ(result, "0");
    EXPECT_EQ(read_file(folder_.file("binary.back")), content);
}

TEST(EncryptVersion, WritesTheTwentyBytesOfTheVersionText) {
    char destination[32];
    std::memset(destination, '#', sizeof destination);
    encrypt_version(destination);
    EXPECT_EQ(std::string(destination, KORIN_VERSION_TEXT_SIZE),
              std::string("1.05 22/08/2000 PQT", 20));
    EXPECT_EQ(destination[KORIN_VERSION_TEXT_SIZE], '#');
}

static_assert(noexcept(encrypt("", nullptr, "", nullptr)), "exports are declared noexcept");

}  // namespace
