// File operations on inputs and outputs that fail at the operating-system
// level: a FIFO as input, an unreadable input, an output in a read-only
// location. After each: the specified result code, the input as it was, the
// output as specified, and no file descriptor left open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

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

// Feeds a FIFO from a thread of its own: the writer's opening waits for a
// reader, then it writes everything and closes, which the reader sees as the
// end of the file.
class FifoWriter {
public:
    FifoWriter(const std::string &path, std::string content)
        : path_(path), thread_([this, content = std::move(content)] {
              const int fd = open(path_.c_str(), O_WRONLY);
              if (fd < 0) return;
              for (std::size_t done = 0; done < content.size();) {
                  const ssize_t wrote = write(fd, content.data() + done, content.size() - done);
                  if (wrote <= 0) break;
                  done += static_cast<std::size_t>(wrote);
              }
              close(fd);
          }) {}

    // Waits for the writer. Should the operation never have opened the FIFO,
    // a reader opened here lets the writer through instead of hanging.
    ~FifoWriter() {
        const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        thread_.join();
        if (reader >= 0) close(reader);
    }

private:
    std::string path_;
    std::thread thread_;
};

class FifoInput : public IoFault {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);  // a writer whose reader left gets EPIPE
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        write_file(output, "previous output");
    }

    const std::string fifo = folder.file("fifo");
    const std::string output = folder.file("output");
};

// Encryption reads its input twice: once for the checksum that leads the
// cipher text, once to encode it. A FIFO cannot be rewound, and its bytes are
// gone after the first pass, so the checksum could never be matched with
// encoded data: the input counts as unreadable (-1) and the output is left
// empty rather than holding a header without data.
TEST_F(FifoInput, EncryptionCannotReadItTwiceAndFails) {
    std::int32_t result = 0;
    {
        const FifoWriter writer(fifo, plain);
        result = encrypt_file(fifo.c_str(), output.c_str(), key, seconds);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(read_file(output), "");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// Decryption reads its input once, so a FIFO is as good as a file.
TEST_F(FifoInput, DecryptionReadsItInOnePass) {
    const std::string cipher = valid_input(decryption);
    std::int32_t result = 0;
    {
        const FifoWriter writer(fifo, cipher);
        result = decrypt_file(fifo.c_str(), output.c_str(), key);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(output), plain);
}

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
