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

// Every export but encrypt_version under one signature: the first argument,
// the second (a text or an output path), the output buffer, the key and the
// result. Each export takes the output buffer or the second argument.
template <auto function, class Result>
auto with_output(const char *first, const char *, char *output, const char *key, Result result) {
    return function(first, output, key, result);
}
// The counterpart of with_output: here the unnamed output buffer is dropped and the second
// argument passed on. As the export is a template argument, each instance is an ordinary function
// whose address fits the pointers in Operation.
template <auto function, class Result>
auto with_second(const char *first, const char *second, char *, const char *key, Result result) {
    return function(first, second, key, result);
}

// Pairs the two forms of one operation, so that a single table row can drive both. The integer
// form returns its code and also stores it; the text form returns nothing and writes the code as
// decimal digits.
struct Operation {
    const char *name;
    bool on_files;  // the first and second arguments name files of the scratch folder
    std::int32_t (*integer)(const char *, const char *, char *, const char *, std::int32_t *);
    void (*text)(const char *, const char *, char *, const char *, char *);
};

// These objects need static storage: the constexpr table below holds references to them, and such
// references cannot be bound to locals.
constexpr Operation text_encryption{"encrypt", false, with_output<encrypt, std::int32_t *>,
                                    with_output<pencrypt, char *>};
constexpr Operation text_decryption{"decrypt", false, with_output<decrypt, std::int32_t *>,
                                    with_output<pdecrypt, char *>};
constexpr Operation comparison{"compare", false, with_second<compare, std::int32_t *>,
                               with_second<pcompare, char *>};
// The file operations write to the path in the second argument, so they leave the output buffer
// unused.
constexpr Operation file_encryption{"encryptf", true, with_second<encryptf, std::int32_t *>,
                                    with_second<pencryptf, char *>};
constexpr Operation file_decryption{"decryptf", true, with_second<decryptf, std::int32_t *>,
                                    with_second<pdecryptf, char *>};

// One call and the code that both families must report for it.
struct Case {
    const Operation &operation;
    const char *first;   // text, cipher text or input file name
    const char *second;  // text to compare or output file name; unused otherwise
    const char *key;
    std::int32_t code;
};

// Twelve digits, as 6 + 2 * 3 gives for three characters.
constexpr const char *cipher_of_abc = "260245dadde0";  // "abc" under "12345"

// Some rows fix which failure wins when two apply: an empty text with a four-byte key reports the
// short key. Others fix the comparison: "ABC" matches "abc", and a changed last digit reports the
// checksum, not a difference, even though the text offered is the original one.
constexpr Case cases[] = {
    {text_encryption, "abc", "", "12345", KORIN_OK},
    {text_encryption, "abc", "", "1234", KORIN_ENCRYPT_KEY_TOO_SHORT},
    {text_encryption, "", "", "12345", KORIN_ENCRYPT_PLAIN_EMPTY},
    {text_encryption, "", "", "1234", KORIN_ENCRYPT_KEY_TOO_SHORT},
    {text_decryption, cipher_of_abc, "", "12345", KORIN_OK},
    {text_decryption, cipher_of_abc, "", "1234", KORIN_DECRYPT_KEY_TOO_SHORT},
    {text_decryption, "", "", "12345", KORIN_DECRYPT_CIPHER_EMPTY},
    {text_decryption, cipher_of_abc, "", "54321", KORIN_DECRYPT_CHECKSUM_MISMATCH},
    {comparison, cipher_of_abc, "ABC", "12345", KORIN_OK},
    {comparison, cipher_of_abc, "abc", "1234", KORIN_DECRYPT_KEY_TOO_SHORT},
    {comparison, "", "abc", "12345", KORIN_DECRYPT_CIPHER_EMPTY},
    {comparison, cipher_of_abc, "abd", "12345", KORIN_COMPARE_DIFFERENT},
    {comparison, "260245dadde1", "abc", "12345", KORIN_DECRYPT_CHECKSUM_MISMATCH},
    {file_encryption, "plain", "out", "12345", KORIN_OK},
    {file_encryption, "missing", "out", "12345", KORIN_FILE_INPUT_FAILED},
    {file_encryption, "plain", "no folder/out", "12345", KORIN_FILE_OUTPUT_FAILED},
    {file_encryption, "plain", "out", "1234", KORIN_FILE_KEY_TOO_SHORT},
    {file_decryption, "cipher", "out", "12345", KORIN_OK},
    {file_decryption, "missing", "out", "12345", KORIN_FILE_INPUT_FAILED},
    {file_decryption, "cipher", "no folder/out", "12345", KORIN_FILE_OUTPUT_FAILED},
    {file_decryption, "cipher", "out", "1234", KORIN_FILE_KEY_TOO_SHORT},
    {file_decryption, "cipher", "out", "54321", KORIN_FILE_CHECKSUM_MISMATCH},
};

// The test framework builds a new fixture for each test, so tests share neither the folder nor the
// output buffer.
class Exports : public ::testing::Test {
protected:
    // The table's file rows rely on these two names. "missing" and "no folder" must not be created
    // here, since their rows expect the open to fail.
    void SetUp() override {
        write_file(folder_.file("plain"), "abc");
        write_file(folder_.file("cipher"), cipher_of_abc);
    }

    // Calls the integer family; checks that the stored code is the returned one.
    std::int32_t call_integer(const Case &c) {
        // No result code has this value, so a call that returns a code without storing it is
        // caught below.
        std::int32_t stored = 12345;
        // Kept in named strings so that the pointers from c_str() stay valid during the call.
        const std::string first = argument(c, c.first);
        const std::string second = argument(c, c.second);
        const std::int32_t returned =
            c.operation.integer(first.c_str(), second.c_str(), output_, c.key, &stored);
        EXPECT_EQ(stored, returned);
        return returned;
    }

    // Calls the text family with a result buffer of marked bytes.
    std::string call_text(const Case &c, char (&result)[KORIN_RESULT_TEXT_SIZE]) {
        // The marks show how far the call wrote, and strnlen below stays within the buffer even if
        // no NUL was written.
        std::memset(result, 'X', sizeof result);
        const std::string first = argument(c, c.first);
        const std::string second = argument(c, c.second);
        c.operation.text(first.c_str(), second.c_str(), output_, c.key, result);
        return std::string(result, strnlen(result, sizeof result));
    }

    // For file operations both arguments are names and become paths in the scratch folder; texts
    // pass through unchanged.
    std::string argument(const Case &c, const char *text_or_name) const {
        return c.operation.on_files ? folder_.file(text_or_name) : text_or_name;
    }

    korin::testing::ScratchFolder folder_;
    // Ample for the table, whose longest output is twelve digits and a NUL.
    char output_[64] = {};
};

TEST_F(Exports, BothFamiliesReportEveryOutcomeAlike) {
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.operation.name << "(\"" << c.first << "\", \""
                                          << c.second << "\", \"" << c.key << "\")");
        // The text form runs second, so in the file rows that succeed it meets an output file that
        // the integer form has already written.
        EXPECT_EQ(call_integer(c), c.code);
        char result[KORIN_RESULT_TEXT_SIZE];
        EXPECT_EQ(call_text(c, result), std::to_string(c.code));
        if (c.code == KORIN_OK) {
            // Success is "0" and its NUL in bytes 0 and 1, so byte 2 must still hold the mark.
            EXPECT_EQ(result[2], 'X') << "a success writes two bytes only";
        }
    }
}

TEST_F(Exports, TextFamilyRoundTripsATextAndAFile) {
    // "Hello World" has 11 characters: 6 + 22 digits and a NUL make 29 bytes, and sizeof less 1
    // gives the 28 digits for the plain-text size.
    char cipher[KORIN_CIPHER_TEXT_SIZE(11)];
    char result[KORIN_RESULT_TEXT_SIZE];
    pencrypt("Hello World", cipher, "a key", result);
    // Stops the test here, as decrypting would otherwise read a cipher text that was never made.
    ASSERT_STREQ(result, "0");
    char plain[KORIN_PLAIN_TEXT_SIZE(sizeof cipher - 1)];
    pdecrypt(cipher, plain, "a key", result);
    ASSERT_STREQ(result, "0");
    EXPECT_STREQ(plain, "Hello World");

    // The explicit length keeps the NUL and the byte after it. Line ends, 0x1a and NUL are bytes
    // that text-mode file access or C string handling could change or cut.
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
    // The text has 19 characters; taking 20 bytes on both sides compares the closing NUL as well.
    EXPECT_EQ(std::string(destination, KORIN_VERSION_TEXT_SIZE),
              std::string("1.05 22/08/2000 PQT", KORIN_VERSION_TEXT_SIZE));
    // The byte just past the text must keep its mark.
    EXPECT_EQ(destination[KORIN_VERSION_TEXT_SIZE], '#');
}

// The operand of noexcept is not evaluated, so the null pointers are never used; the build stops
// if the declaration loses its noexcept.
static_assert(noexcept(encrypt("", nullptr, "", nullptr)), "exports are declared noexcept");

}  // namespace
