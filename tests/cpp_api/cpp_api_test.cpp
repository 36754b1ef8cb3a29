// The header-only C++ API (korin_encrypt.hpp) over the built library. This
// file is compiled as C++17, the standard the header promises.
#include "korin_encrypt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "scratch_folder.hpp"

namespace {

using namespace std::string_literals;
using korin::testing::read_file;
using korin::testing::ScratchFolder;
using korin::testing::write_file;

const std::string key = "a key for the C++ API";

// Every byte one more than `key`'s: each decoded byte is off by one, so the
// checksum of a text shorter than 256 bytes cannot match by chance.
std::string off_by_one(std::string text) {
    for (char &c : text) c = static_cast<char>(c + 1);
    return text;
}

bool is_cipher_text(const std::string &text) {
    return text.size() >= 6 && text.size() % 2 == 0 &&
           text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string all_nonzero_bytes() {
    std::string text;
    for (int b = 1; b < 256; ++b) text.push_back(static_cast<char>(b));
    return text;
}

TEST(CppTextTest, RoundTripsOverKeyLengths) {
    const std::string plain = all_nonzero_bytes();
    for (std::size_t length : {5u, 6u, 64u, 255u, 256u, 300u}) {
        std::string long_key;
        for (std::size_t i = 0; i < length; ++i) long_key.push_back(static_cast<char>(1 + i % 250));
        SCOPED_TRACE(length);
        const std::string cipher = korin::encrypt(plain, long_key);
        EXPECT_EQ(cipher.size() + 1, KORIN_CIPHER_TEXT_SIZE(plain.size()));
        EXPECT_TRUE(is_cipher_text(cipher));
        EXPECT_EQ(korin::decrypt(cipher, long_key), plain);
    }
}

TEST(CppTextTest, MatchesIgnoresAsciiCaseOnly) {
    const std::string cipher = korin::encrypt("Mixed Case Text", key);
    EXPECT_TRUE(korin::matches(cipher, "MIXED case TEXT", key));
    EXPECT_FALSE(korin::matches(cipher, "Mixed Case Tex", key));
    EXPECT_FALSE(korin::matches(cipher, "Mixed Case Text.", key));
    EXPECT_FALSE(korin::matches(korin::encrypt("\xc4", key), "\xe4", key));
}

TEST(CppTextTest, VersionText) { EXPECT_EQ(korin::version(), "1.05 22/08/2000 PQT"); }

struct FailureCase {
    const char *name;
    std::function<void()> call;
    korin::operation op;
    int code;
    const char *words;  // in the message
};

class CppFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(plain_, "plain\0bytes"s);
        korin::encrypt_file(plain_, cipher_, key);
    }
    ScratchFolder folder_;
    std::filesystem::path plain_ = folder_.path() / "plain.bin";
    std::filesystem::path cipher_ = folder_.path() / "plain.enc";
    std::filesystem::path out_ = folder_.path() / "out";
    std::filesystem::path missing_ = folder_.path() / "missing";
};

TEST_F(CppFailureTest, EveryResultCodeThrowsWithTheMessageOfItsOperation) {
    using korin::operation;
    const std::string cipher = korin::encrypt("stored text", key);
    std::string damaged = cipher;
    damaged.back() = damaged.back() == '0' ? '1' : '0';
    const std::string wrong = off_by_one(key);
    const std::vector<FailureCase> cases = {
        {"encrypt short key", [&] { korin::encrypt("text", "four"); }, operation::encrypt,
         KORIN_ENCRYPT_KEY_TOO_SHORT, "key shorter than 5 bytes"},
        {"encrypt empty", [&] { korin::encrypt("", key); }, operation::encrypt,
         KORIN_ENCRYPT_PLAIN_EMPTY, "plain text empty"},
        {"decrypt short key", [&] { korin::decrypt(cipher, "four"); }, operation::decrypt,
         KORIN_DECRYPT_KEY_TOO_SHORT, "key shorter than 5 bytes"},
        {"decrypt empty", [&] { korin::decrypt("", key); }, operation::decrypt,
         KORIN_DECRYPT_CIPHER_EMPTY, "cipher text empty"},
        {"decrypt damaged", [&] { korin::decrypt(damaged, key); }, operation::decrypt,
         KORIN_DECRYPT_CHECKSUM_MISMATCH, "wrong key or damaged"},
        {"decrypt wrong key", [&] { korin::decrypt(cipher, wrong); }, operation::decrypt,
         KORIN_DECRYPT_CHECKSUM_MISMATCH, "checksum mismatch"},
        {"compare short key", [&] { korin::matches(cipher, "x", "four"); }, operation::compare,
         KORIN_DECRYPT_KEY_TOO_SHORT, "key shorter than 5 bytes"},
        {"compare empty", [&] { korin::matches("", "x", key); }, operation::compare,
         KORIN_DECRYPT_CIPHER_EMPTY, "cipher text empty"},
        {"compare damaged", [&] { korin::matches(damaged, "stored text", key); },
         operation::compare, KORIN_DECRYPT_CHECKSUM_MISMATCH, "checksum mismatch"},
        {"encrypt_file missing input", [&] { korin::encrypt_file(missing_, out_, key); },
         operation::encrypt_file, KORIN_FILE_INPUT_FAILED, "input file cannot be opened"},
        {"encrypt_file bad output", [&] { korin::encrypt_file(plain_, missing_ / "x", key); },
         operation::encrypt_file, KORIN_FILE_OUTPUT_FAILED, "output file cannot be written"},
        {"encrypt_file onto itself", [&] { korin::encrypt_file(plain_, plain_, key); },
         operation::encrypt_file, KORIN_FILE_OUTPUT_FAILED, "is the input file itself"},
        {"encrypt_file short key", [&] { korin::encrypt_file(plain_, out_, "four"); },
         operation::encrypt_file, KORIN_FILE_KEY_TOO_SHORT, "key shorter than 5 bytes"},
        {"decrypt_file missing input", [&] { korin::decrypt_file(missing_, out_, key); },
         operation::decrypt_file, KORIN_FILE_INPUT_FAILED, "input file cannot be opened"},
        {"decrypt_file bad output", [&] { korin::decrypt_file(cipher_, missing_ / "x", key); },
         operation::decrypt_file, KORIN_FILE_OUTPUT_FAILED, "output file cannot be written"},
        {"decrypt_file short key", [&] { korin::decrypt_file(cipher_, out_, "four"); },
         operation::decrypt_file, KORIN_FILE_KEY_TOO_SHORT, "key shorter than 5 bytes"},
        {"decrypt_file wrong key", [&] { korin::decrypt_file(cipher_, out_, wrong); },
         operation::decrypt_file, KORIN_FILE_CHECKSUM_MISMATCH, "checksum mismatch"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const korin::error &error) {
            EXPECT_EQ(error.op(), c.op);
            EXPECT_EQ(error.result(), c.code);
            EXPECT_EQ(error.code(), std::error_code(c.code, korin::category(c.op)));
            EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
        }
    }
}

TEST(CppCategoryTest, OneCategoryPerOperationWithItsOwnMeanings) {
    using korin::operation;
    const operation all[] = {operation::encrypt, operation::decrypt, operation::compare,
                             operation::encrypt_file, operation::decrypt_file};
    for (operation a : all) {
        for (operation b : all) {
            EXPECT_EQ(&korin::category(a) == &korin::category(b), a == b);
        }
    }
    // The same code means different things to different operations.
    EXPECT_EQ(korin::category(operation::decrypt).message(KORIN_DECRYPT_KEY_TOO_SHORT),
              "key shorter than 5 bytes");
    EXPECT_EQ(korin::category(operation::encrypt_file)
                  .message(KORIN_FILE_INPUT_FAILED)
                  .rfind("input file", 0),
              0u);
    EXPECT_EQ(korin::category(operation::encrypt).message(KORIN_ENCRYPT_KEY_TOO_SHORT),
              "key shorter than 5 bytes");
    EXPECT_EQ(korin::category(operation::encrypt).message(-6), "unexpected result code -6");
    EXPECT_STREQ(korin::category(operation::decrypt_file).name(), "korin.decrypt_file");
}

TEST_F(CppFailureTest, ErrorsAreSystemErrors) {
    try {
        korin::encrypt("", key);
        ADD_FAILURE() << "no exception";
    } catch (const std::system_error &error) {
        EXPECT_EQ(error.code().value(), KORIN_ENCRYPT_PLAIN_EMPTY);
        EXPECT_STREQ(error.code().category().name(), "korin.encrypt");
    }
}

TEST_F(CppFailureTest, NulBytesAreRefusedNotCut) {
    using korin::operation;
    const std::string cipher = korin::encrypt("text", key);
    const std::string nul_key = key + "\0tail"s;
    const std::filesystem::path nul_path = out_.string() + "\0.x"s;
    struct NulCase {
        const char *name;
        operation op;
        int code;
        std::function<void()> call;
    };
    const std::vector<NulCase> cases = {
        {"encrypt text", operation::encrypt, korin::embedded_nul,
         [&] { korin::encrypt("text\0more"s, key); }},
        {"encrypt key", operation::encrypt, korin::embedded_nul,
         [&] { korin::encrypt("text", nul_key); }},
        {"decrypt cipher", operation::decrypt, korin::embedded_nul,
         [&] { korin::decrypt(cipher + "\0ff"s, key); }},
        {"decrypt key", operation::decrypt, korin::embedded_nul,
         [&] { korin::decrypt(cipher, nul_key); }},
        {"compare text", operation::compare, korin::embedded_nul,
         [&] { korin::matches(cipher, "text\0more"s, key); }},
        {"compare cipher", operation::compare, korin::embedded_nul,
         [&] { korin::matches(cipher + "\0"s, "text", key); }},
        {"compare key", operation::compare, korin::embedded_nul,
         [&] { korin::matches(cipher, "text", nul_key); }},
        {"encrypt_file key", operation::encrypt_file, korin::embedded_nul,
         [&] { korin::encrypt_file(plain_, out_, nul_key); }},
        {"encrypt_file output path", operation::encrypt_file, korin::path_nul,
         [&] { korin::encrypt_file(plain_, nul_path, key); }},
        {"decrypt_file input path", operation::decrypt_file, korin::path_nul,
         [&] { korin::decrypt_file(nul_path, out_, key); }},
        {"decrypt_file key", operation::decrypt_file, korin::embedded_nul,
         [&] { korin::decrypt_file(cipher_, out_, nul_key); }},
    };
    for (const NulCase &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const korin::error &error) {
            EXPECT_EQ(error.result(), c.code);
            EXPECT_EQ(error.op(), c.op);
            const char *words = c.code == korin::path_nul ? "path holds a NUL byte"
                                                          : "key or text holds a NUL byte";
            EXPECT_NE(std::string(error.what()).find(words), std::string::npos) << error.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(out_));
}

TEST_F(CppFailureTest, FailedDecryptionLeavesTheOutputEmpty) {
    write_file(out_, "previous content");
    EXPECT_THROW(korin::decrypt_file(cipher_, out_, off_by_one(key)), korin::error);
    EXPECT_EQ(read_file(out_), "");
}

TEST(CppFileTest, BinaryRoundTripAndTheSharedFormat) {
    ScratchFolder folder;
    std::string data;
    for (int i = 0; i < 4096; ++i) data.push_back(static_cast<char>(i * 37 % 256));
    data += "\0\0\r\n\x80\xff"s;
    const auto plain = folder.path() / "data.bin";
    const auto cipher = folder.path() / "data.enc";
    const auto back = folder.path() / "data.out";
    write_file(plain, data);
    korin::encrypt_file(plain, cipher, key);
    const std::string cipher_text = read_file(cipher);
    EXPECT_EQ(cipher_text.size(), 6 + 2 * data.size());
    EXPECT_TRUE(is_cipher_text(cipher_text));
    korin::decrypt_file(cipher, back, key);
    EXPECT_EQ(read_file(back), data);

    // The same cipher text as a text: the zero bytes are not part of it.
    std::string without_zeros = data;
    without_zeros.erase(std::remove(without_zeros.begin(), without_zeros.end(), '\0'),
                        without_zeros.end());
    EXPECT_EQ(korin::decrypt(cipher_text, key), without_zeros);
}

}  // namespace
