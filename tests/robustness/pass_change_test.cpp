// An input that changes while it is being encrypted. This program interposes
// read(), records every byte that the encryption reads from its input, and
// changes the input file at a chosen read, so every case is deterministic:
// no second process, no timing.
//
// Into a regular output the input is read once and the checksum covers
// exactly the bytes encoded, so whatever the change, the cipher text
// decrypts to exactly the bytes that were read. Into a pipe the input is
// read twice, and a change between the passes is reported (-1).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "operations/operations.hpp"
#include "scratch_folder.hpp"
#include "stream_support.hpp"

namespace {

// While `watched_inode` is set: what read() returned from that file (of
// device `watched_device`), and an action run once, right after the read
// numbered `change_at` (counted from 1) or, with change_at 0, after the first
// read that finds the end. Other threads read too (a pipe's drainer), so the
// file watched is atomic.
std::atomic<ino_t> watched_inode = 0;
std::atomic<dev_t> watched_device = 0;
std::string bytes_read;
int reads_seen = 0;
int change_at = 0;
std::function<void()> change;

}  // namespace

extern "C" ssize_t read(int descriptor, void *buffer, size_t size) {
    using Read = ssize_t (*)(int, void *, size_t);
    static const auto next_read = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    const ssize_t got = next_read(descriptor, buffer, size);
    struct stat info {};
    if (watched_inode == 0 || fstat(descriptor, &info) != 0 || info.st_ino != watched_inode ||
        info.st_dev != watched_device) {
        return got;
    }
    if (got > 0) bytes_read.append(static_cast<const char *>(buffer), static_cast<size_t>(got));
    ++reads_seen;
    const bool due = change_at == 0 ? got == 0 : reads_seen == change_at;
    if (due && change) std::exchange(change, nullptr)();
    return got;
}

namespace korin {
namespace {

using testing::random_bytes;
using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;

constexpr const char *key = "pass key";
constexpr ClockSeconds seconds = 1'700'000'000u;

// Larger than one block of the operation, so a change after the first read
// lands between reads.
const std::string original = random_bytes(100 * 1024 + 5, 11);

struct InputChange {
    const char *name;
    std::function<std::string(const std::string &)> change;  // content afterwards
};

void PrintTo(const InputChange &change, std::ostream *out) { *out << change.name; }

const InputChange changes[] = {
    {"Unchanged", [](const std::string &bytes) { return bytes; }},
    {"Grows", [](const std::string &bytes) { return bytes + random_bytes(30000, 12); }},
    {"GrowsByZeroBytes", [](const std::string &bytes) { return bytes + std::string(3, '\0'); }},
    {"ShrinksBelowWhatWasRead", [](const std::string &bytes) { return bytes.substr(0, 5); }},
    {"ShrinksLater", [](const std::string &bytes) { return bytes.substr(0, 70000); }},
    {"BecomesEmpty", [](const std::string &) { return std::string(); }},
    {"ChangesEveryByte",
     [](const std::string &bytes) {
         std::string changed = bytes;
         for (auto &byte : changed) byte = static_cast<char>(byte + 1);
         return changed;
     }},
    // Two bytes swapped: length and sum agree.
    {"SameLengthSameSum",
     [](const std::string &bytes) {
         std::string changed = bytes;
         std::swap(changed.front(), changed.back());
         return changed;
     }},
};

class ChangingInput : public ::testing::TestWithParam<InputChange> {
protected:
    void SetUp() override { write_file(input, original); }
    void TearDown() override {
        watched_inode = 0;
        change = nullptr;
        EXPECT_EQ(testing::open_descriptor_count(), descriptors_before);
    }

    // Encrypts with the change made at the given read; returns the result.
    std::int32_t encrypt_changing(const std::string &output, int at) {
        struct stat info {};
        EXPECT_EQ(stat(input.c_str(), &info), 0);
        bytes_read.clear();
        reads_seen = 0;
        change_at = at;
        bool changed = false;
        change = [&] {
            write_file(input, GetParam().change(original));
            changed = true;
        };
        watched_device = info.st_dev;
        watched_inode = info.st_ino;
        const std::int32_t result = encrypt_file(input.c_str(), output.c_str(), key, seconds);
        watched_inode = 0;
        EXPECT_TRUE(changed) << "the change was never made";
        return result;
    }

    std::string decrypted(const std::string &cipher) {
        const std::string cipher_path = folder.file("cipher-copy");
        const std::string plain_path = folder.file("decrypted");
        write_file(cipher_path, cipher);
        EXPECT_EQ(decrypt_file(cipher_path.c_str(), plain_path.c_str(), key), 0);
        return read_file(plain_path);
    }

    ScratchFolder folder;
    const std::string input = folder.file("input");
    const int descriptors_before = testing::open_descriptor_count();
};

TEST_P(ChangingInput, SinglePassEncodesExactlyWhatItRead) {
    const std::string output = folder.file("output");
    ASSERT_EQ(encrypt_changing(output, 1), 0);
    const std::string cipher = read_file(output);
    EXPECT_EQ(cipher.size(), 6 + 2 * bytes_read.size());
    EXPECT_EQ(decrypted(cipher), bytes_read);
}

// Into a pipe the checksum is written before the encoding, so the change
// between the passes must be caught: -1, unless length and sum agree, and
// then the cipher text is that of the bytes actually encoded.
TEST_P(ChangingInput, TwoPassesReportAChangeBetweenThem) {
    const testing::Watchdog watchdog;
    testing::Pipe output;
    testing::Drainer drainer(output.release_read_end());
    const std::int32_t result = encrypt_changing(output.write_path(), 0);
    output.close_write_end();
    const std::string cipher = drainer.content();

    const std::string after = GetParam().change(original);
    const auto sum = [](const std::string &bytes) {
        unsigned total = 0;
        for (const unsigned char byte : bytes) total += byte;
        return total % 256;
    };
    const bool agree = after.size() == original.size() && sum(after) == sum(original);
    if (!agree) {
        EXPECT_EQ(result, -1);
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bytes_read, original + after);
    EXPECT_EQ(decrypted(cipher), after);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangingInput, ::testing::ValuesIn(changes),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korin
