// File encryption and decryption on real files: exact cipher-text files,
// binary round trips, and every failure with what it leaves on disk. Each
// test also checks that no file descriptor is left open.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "operations/file_blocks.hpp"
#include "operations/opened_files.hpp"
#include "operations/operations.hpp"
#include "scratch_folder.hpp"

namespace korin {
namespace {

using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

constexpr const char *key = "12345";

class FileOperations : public ::testing::Test {
protected:
    void SetUp() override { descriptors_before_ = testing::open_descriptor_count(); }
    void TearDown() override {
        EXPECT_EQ(testing::open_descriptor_count(), descriptors_before_) << "descriptor left open";
    }

    std::string path(std::string_view name) const { return folder_.file(name); }
    // Writes `content` to a fresh file named `name` and returns its path.
    std::string file_with(std::string_view name, std::string_view content) const {
        write_file(path(name), content);
        return path(name);
    }

    testing::ScratchFolder folder_;
    int descriptors_before_ = 0;
};

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto &byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

TEST_F(FileOperations, EncryptWritesTheExactCipherText) {
    const struct {
        std::string plain;
        ClockSeconds seconds;
        const char *cipher;
    } cases[] = {
        {"abc", 0, "260245dadde0"},
        {"", 0, "000245"},
        {"x", 12345, "780027d1"},
        {std::string("a\0b", 3), 0, "c30245da7bdf"},
    };
    for (const auto &[plain, seconds, cipher] : cases) {
        const auto input = file_with("plain", plain);
        ASSERT_EQ(encrypt_file(input.c_str(), path("cipher").c_str(), key, seconds), 0);
        EXPECT_EQ(read_file(path("cipher")), cipher);
    }
}

// Sizes around the block boundaries (both directions cross a block at the
// same plain offsets; a pipe output's first pass reads header and cipher
// block sized buffers), and contents that a text-mode stream or a string
// function would spoil.
TEST_F(FileOperations, BinaryFilesRoundTripByteForByte) {
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
    const std::string contents[] = {
        "",
        std::string(1, '\0'),
        "\r\n\n\r\x1a\x00\x80\xff",
        every_byte,
        std::string(70000, '\0'),
        random_bytes(plain_block_size - 1, 1),
        random_bytes(plain_block_size, 2),
        random_bytes(plain_block_size + 1, 3),
        random_bytes(2 * plain_block_size, 4),
        random_bytes(3 * plain_block_size + 7, 5),
        random_bytes(header_length + cipher_block_size + 1, 6),
        random_bytes(1 << 20, 7),
    };
    const std::string keys[] = {"12345", std::string(257, '\xfe') + "tail"};
    for (const auto &content : contents) {
        for (const auto &file_key : keys) {
            const auto input = file_with("plain", content);
            ASSERT_EQ(encrypt_file(input.c_str(), path("cipher").c_str(), file_key.c_str(), 99), 0);
            const std::string cipher = read_file(path("cipher"));
            ASSERT_EQ(cipher.size(), 6 + 2 * content.size());
            ASSERT_EQ(cipher.find_first_not_of("0123456789abcdef"), std::string::npos);
            ASSERT_EQ(decrypt_file(path("cipher").c_str(), path("back").c_str(), file_key.c_str()),
                      0);
            ASSERT_EQ(read_file(path("back")), content) << content.size() << " bytes";
        }
    }
}

struct DecryptCase {
    const char *name;
    std::string cipher;
    std::int32_t code;
    std::string plain;  // the output file afterwards
};

TEST_F(FileOperations, DecryptReadsHandMadeCipherFiles) {
    const DecryptCase cases[] = {
        {"lower case", "260245dadde0", 0, "abc"},
        {"upper case", "260245DADDE0", 0, "abc"},
        {"zero byte kept", "c30000933498", 0, std::string("a\0b", 3)},
        {"lone last character", "d500007", 0, "\xd5"},
        {"header only", "000245", 0, ""},
        {"line end appended", "260245dadde0\n", -6, ""},
        {"digit changed", "260245dadce0", -6, ""},
        {"checksum changed", "250245dadde0", -6, ""},
        {"empty file", "", -6, ""},
        {"one character", "0", -6, ""},
        {"five characters", "00024", -6, ""},
    };
    for (const auto &[name, cipher, code, plain] : cases) {
        const auto input = file_with("cipher", cipher);
        write_file(path("output"), "previous content");
        EXPECT_EQ(decrypt_file(input.c_str(), path("output").c_str(), key), code) << name;
        EXPECT_EQ(read_file(path("output")), plain) << name;
        EXPECT_EQ(read_file(input), cipher) << name;
    }
}

TEST_F(FileOperations, ACipherFileDecryptsAsATextLeavingOutZeroBytes) {
    const auto input = file_with("plain", std::string("A\0B\0\0C", 6));
    ASSERT_EQ(encrypt_file(input.c_str(), path("cipher").c_str(), key, 5), 0);
    const std::string cipher = read_file(path("cipher"));
    std::vector<char> text(cipher.size() / 2 + 1);
    EXPECT_EQ(decrypt_text(cipher.c_str(), text.data(), key), 0);
    EXPECT_STREQ(text.data(), "ABC");
}

using FileOperation = std::int32_t (*)(const char *, const char *, const char *);
std::int32_t encrypt_now(const char *input, const char *output, const char *file_key) {
    return encrypt_file(input, output, file_key, 1234);
}

struct Operation {
    const char *name;
    FileOperation run;
    const char *valid_input;  // content the operation accepts
};
constexpr Operation operations[] = {
    {"encrypt", encrypt_now, "abc"},
    {"decrypt", decrypt_file, "260245dadde0"},
};

TEST_F(FileOperations, AShortKeyStillEmptiesTheOutput) {
    for (const auto &[name, run, valid_input] : operations) {
        const auto input = file_with("input", valid_input);
        write_file(path("output"), "previous content");
        EXPECT_EQ(run(input.c_str(), path("output").c_str(), "1234"), -3) << name;
        EXPECT_EQ(read_file(path("output")), "") << name;
    }
}

TEST_F(FileOperations, AMissingInputIsRefusedBeforeTheOutputIsOpened) {
    for (const auto &[name, run, valid_input] : operations) {
        EXPECT_EQ(run(path("missing").c_str(), path("output").c_str(), key), -1) << name;
        EXPECT_FALSE(fs::exists(path("output"))) << name;
    }
}

TEST_F(FileOperations, AnOutputThatCannotBeOpenedGivesMinusTwo) {
    for (const auto &[name, run, valid_input] : operations) {
        const auto input = file_with("input", valid_input);
        EXPECT_EQ(run(input.c_str(), path("no such folder/output").c_str(), key), -2) << name;
        EXPECT_EQ(run(input.c_str(), folder_.path().string().c_str(), key), -2) << name;
        EXPECT_EQ(read_file(input), valid_input) << name;
    }
}

TEST_F(FileOperations, AFullDeviceIsAFailureNotASuccess) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
    for (const auto &[name, run, valid_input] : operations) {
        const auto input = file_with("input", valid_input);
        EXPECT_EQ(run(input.c_str(), "/dev/full", key), -2) << name;
    }
}

TEST_F(FileOperations, ADirectoryAsInputIsAReadError) {
#if defined(_WIN32)
    // Windows refuses to open a directory as a file, so the call stops at the
    // input's opening and never opens the output.
    const std::string output_after = "previous content";
#else
    const std::string output_after;
#endif
    for (const auto &[name, run, valid_input] : operations) {
        write_file(path("output"), "previous content");
        const std::int32_t code = run(folder_.path().string().c_str(), path("output").c_str(), key);
        EXPECT_EQ(code, -1) << name;
        EXPECT_EQ(read_file(path("output")), output_after) << name;
    }
}

// The output is compared with the input before it is emptied: were it the
// input, the input would be lost.
TEST_F(FileOperations, TheSameFileAsInputAndOutputIsRefused) {
    for (const auto &[name, run, valid_input] : operations) {
        const auto input = file_with("input", valid_input);
        fs::remove(path("symbolic"));
        fs::remove(path("hard"));
        fs::create_hard_link(input, path("hard"));
        std::vector<std::string> same_files = {input, path("hard"),
                                               (folder_.path() / "." / "input").string()};
        // Windows grants symbolic links only to privileged processes (and
        // Wine has none); there, other spellings of the path stand in.
        std::error_code no_symbolic_link;
        fs::create_symlink(input, path("symbolic"), no_symbolic_link);
        if (!no_symbolic_link) same_files.push_back(path("symbolic"));
#if defined(_WIN32)
        same_files.push_back(path("INPUT"));
        same_files.push_back(folder_.path().generic_string() + "/input");
#endif
        for (const auto &output : same_files) {
            EXPECT_EQ(run(input.c_str(), output.c_str(), key), -2) << name << " to " << output;
            EXPECT_EQ(read_file(input), valid_input) << name << " to " << output;
        }
    }
}

#if !defined(_WIN32)
// The operations over files the caller opened: the same results as by path,
// the caller's descriptors left open, and a stop request that ends the work
// as an output failure that empties the output.
TEST_F(FileOperations, OpenFilesRunOnBorrowedDescriptorsAndStopWhenAsked) {
    const std::string plain = random_bytes(200 * 1024, 7);  // several blocks
    const auto input = file_with("plain", plain);
    const std::string by_path = path("by_path");
    ASSERT_EQ(encrypt_file(input.c_str(), by_path.c_str(), key, 5), 0);
    for (const bool stop_set : {false, true}) {
        SCOPED_TRACE(stop_set ? "stop set" : "no stop");
        const StopRequest stop{stop_set};
        const std::string cipher_path = path("cipher"), decrypted_path = path("decrypted");
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(cipher_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        {
            OpenedFiles files(File::borrow(in), File::borrow(out), key, &stop);
            EXPECT_EQ(encrypt_open_files(files, 5), stop_set ? -2 : 0);
        }
        // Still open: the caller closes them.
        EXPECT_EQ(lseek(in, 0, SEEK_SET), 0);
        EXPECT_EQ(lseek(out, 0, SEEK_SET), 0);
        EXPECT_EQ(read_file(cipher_path), stop_set ? "" : read_file(by_path));
        const int decrypted = open(decrypted_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(decrypted, 0);
        {
            const int cipher = open(by_path.c_str(), O_RDONLY);
            OpenedFiles files(File::borrow(cipher), File::borrow(decrypted), key, &stop);
            EXPECT_EQ(decrypt_open_files(files), stop_set ? -2 : 0);
            close(cipher);
        }
        EXPECT_EQ(read_file(decrypted_path), stop_set ? "" : plain);
        close(decrypted);
        close(in);
        close(out);
    }
}
#endif

}  // namespace
}  // namespace korin
