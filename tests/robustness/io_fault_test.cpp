// File operations on inputs and outputs that fail at the operating-system
// level: an unreadable input, an output in a read-only location. After each:
// the expected result code, the input as it was, the output as the operation
// leaves it, and no file descriptor left open. (Pipes and FIFOs:
// stream_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "operations/operations.hpp"
#include "scratch_folder.hpp"

namespace korin {
namespace {

using testing::open_descriptor_count;
using testing::permissions_are_enforced;
using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;
using namespace std::string_literals;

constexpr const char *key = "fault key";
constexpr ClockSeconds seconds = 1'700'000'000u;

std::int32_t encrypt_at_fixed_time(const char *input, const char *output, const char *k) {
    return encrypt_file(input, output, k, seconds);
}

struct FileOperation {
    const char *name;
    std::int32_t (*run)(const char *, const char *, const char *);
};

void PrintTo(const FileOperation &operation, std::ostream *out) { *out << operation.name; }

constexpr FileOperation encryption{"encrypt_file", encrypt_at_fixed_time};
constexpr FileOperation decryption{"decrypt_file", decrypt_file};

std::string operation_name(const ::testing::TestParamInfo<FileOperation> &info) {
    return info.param.name;
}

class IoFault : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(open_descriptor_count(), descriptors_before) << "a file descriptor was left open";
    }

    // An input that each operation accepts: plain bytes for encryption, their
    // cipher text for decryption.
    std::string valid_input(const FileOperation &operation) {
        if (operation.run == encryption.run) return plain;
        const std::string plain_path = folder.file("plain-source");
        const std::string cipher_path = folder.file("cipher-source");
        write_file(plain_path, plain);
        EXPECT_EQ(encrypt_file(plain_path.c_str(), cipher_path.c_str(), key, seconds), 0);
        return read_file(cipher_path);
    }

    const std::string plain = "bytes \x00\x01\x80\xff\r\n of the input"s;
    ScratchFolder folder;
    const int descriptors_before = open_descriptor_count();
};

class PermissionFault : public IoFault, public ::testing::WithParamInterface<FileOperation> {
protected:
    void SetUp() override {
        if (!permissions_are_enforced()) {
            GTEST_SKIP() << "running as root, which permission bits do not bind: an "
                            "unreadable file or read-only folder cannot be made";
        }
        input_content = valid_input(GetParam());
        write_file(input, input_content);
    }

    const std::string input = folder.file("input");
    std::string input_content;
};

// The input is opened first; when that fails nothing else is touched, so an
// existing output keeps its content.
TEST_P(PermissionFault, UnreadableInputFailsBeforeTheOutputIsOpened) {
    const std::string output = folder.file("output");
    write_file(output, "previous output");
    std::filesystem::permissions(input, std::filesystem::perms::none);

    EXPECT_EQ(GetParam().run(input.c_str(), output.c_str(), key), -1);

    EXPECT_EQ(read_file(output), "previous output");
    std::filesystem::permissions(input, std::filesystem::perms::owner_read);
    EXPECT_EQ(read_file(input), input_content);
}

TEST_P(PermissionFault, OutputInReadOnlyFolderIsRefused) {
    const std::filesystem::path locked = folder.path() / "locked";
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(
        locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string output = (locked / "output").string();

    EXPECT_EQ(GetParam().run(input.c_str(), output.c_str(), key), -2);

    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(read_file(input), input_content);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST_P(PermissionFault, ReadOnlyOutputFileIsRefusedAndKeepsItsContent) {
    const std::string output = folder.file("output");
    write_file(output, "previous output");
    std::filesystem::permissions(output, std::filesystem::perms::owner_read);

    EXPECT_EQ(GetParam().run(input.c_str(), output.c_str(), key), -2);

    EXPECT_EQ(read_file(output), "previous output");
    EXPECT_EQ(read_file(input), input_content);
}

INSTANTIATE_TEST_SUITE_P(FileOperations, PermissionFault, ::testing::Values(encryption, decryption),
                         operation_name);

}  // namespace
}  // namespace korin
