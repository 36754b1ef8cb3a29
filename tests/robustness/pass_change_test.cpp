// File encryption reads its input twice: the checksum that leads the cipher
// text, then the encoding. This program interposes fseek, which the
// encryption calls to rewind its input between the passes, and changes the
// input file right there, so every case is deterministic: no second process,
// no timing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "operations/operations.hpp"
#include "scratch_folder.hpp"

namespace {

// Runs once, at the next fseek of any stream, before the seek itself.
std::function<void()> at_next_seek;

}  // namespace

extern "C" int fseek(std::FILE *stream, long offset, int whence) {
    using Fseek = int (*)(std::FILE *, long, int);
    static const auto next_fseek = reinterpret_cast<Fseek>(dlsym(RTLD_NEXT, "fseek"));
    if (at_next_seek) std::exchange(at_next_seek, nullptr)();
    return next_fseek(stream, offset, whence);
}

namespace korin {
namespace {

using testing::open_descriptor_count;
using testing::read_file;
using testing::ScratchFolder;
using testing::write_file;
using namespace std::string_literals;

constexpr const char *key = "pass key";
constexpr ClockSeconds seconds = 1'700'000'000u;
const std::string original = "sixteen bytes \x00\xff"s;

struct PassChange {
    const char *name;
    std::string changed;    // the input's content from the second pass on
    std::int32_t expected;  // -1 wherever the passes disagree
};

void PrintTo(const PassChange &change, std::ostream *out) { *out << change.name; }

class InputChangesBetweenPasses : public ::testing::TestWithParam<PassChange> {};

TEST_P(InputChangesBetweenPasses, EncryptionReportsItAndLeavesNoOutput) {
    const PassChange &change = GetParam();
    ScratchFolder folder;
    const std::string input = folder.file("input");
    const std::string output = folder.file("output");
    write_file(input, original);
    const int descriptors_before = open_descriptor_count();

    bool changed = false;
    at_next_seek = [&] {
        write_file(input, change.changed);
        changed = true;
    };
    const std::int32_t result = encrypt_file(input.c_str(), output.c_str(), key, seconds);
    at_next_seek = nullptr;

    ASSERT_TRUE(changed) << "the encryption never rewound its input";
    EXPECT_EQ(result, change.expected);
    EXPECT_EQ(read_file(input), change.changed);
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
    if (change.expected != 0) {
        EXPECT_EQ(read_file(output), "");
        return;
    }
    // The checksum covers exactly the bytes that were encoded.
    const std::string decrypted = folder.file("decrypted");
    EXPECT_EQ(decrypt_file(output.c_str(), decrypted.c_str(), key), 0);
    EXPECT_EQ(read_file(decrypted), change.changed);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, InputChangesBetweenPasses,
    ::testing::Values(PassChange{"Unchanged", original, 0},
                      PassChange{"Grows", original + "more", -1},
                      PassChange{"GrowsByZeroBytes", original + std::string(3, '\0'), -1},
                      PassChange{"Shrinks", original.substr(0, 5), -1},
                      PassChange{"BecomesEmpty", "", -1},
                      PassChange{"SameLengthOtherSum", "sixteen bytes \x00\xfe"s, -1},
                      // Two bytes swapped: length and sum agree, and the
                      // cipher text is that of the content actually encoded.
                      PassChange{"SameLengthSameSum", "isxteen bytes \x00\xff"s, 0}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korin
