// Shared pieces of the fuzz harnesses: splitting an input into its fields,
// exactly allocated strings, an independent reference decoder, scratch files
// and a descriptor-leak probe; guarded buffers, whole files and ASCII case
// come from the tests' helpers. A failed check prints what broke and aborts,
// which libFuzzer reports as a crash and the replay driver as a failed run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ascii_case.hpp"
#include "guarded_buffer.hpp"
#include "korin_encrypt.h"
#include "scratch_folder.hpp"

namespace korin::fuzz {

using testing::equal_ignoring_ascii_case;
using testing::GuardedBuffer;
using testing::read_file;
using testing::swap_ascii_case;
using testing::write_file;

[[noreturn]] void fail(const char *file, int line, const char *what);

#define FUZZ_CHECK(condition)                                                  \
    do {                                                                       \
        if (!(condition)) ::korin::fuzz::fail(__FILE__, __LINE__, #condition); \
    } while (false)

// An input read as NUL-separated fields in a fixed order. The last field
// asked for takes the rest of the input, NUL bytes included; fields missing
// from a short input are empty.
class Fields {
public:
    Fields(const std::uint8_t *data, std::size_t size) noexcept
        : rest_(reinterpret_cast<const char *>(data), size) {}

    // Four little-endian bytes (fewer at the end of the input: zero-filled).
    std::uint32_t take_u32() noexcept;
    // The bytes up to the next NUL, which is consumed.
    std::string take_field();
    // Everything left.
    std::string take_rest();

private:
    std::string_view rest_;
};

// A C string on the heap in an allocation of exactly its length plus the
// terminator, so that AddressSanitizer reports any read past its end.
class ExactString {
public:
    explicit ExactString(std::string_view text);
    const char *get() const noexcept { return data_.get(); }

private:
    std::unique_ptr<char[]> data_;
};

// The cipher text decoded the way the format describes it, written
// independently of the library: every field is read by strtol with base 16
// from a NUL-terminated copy of exactly its characters, the key position is
// the non-negative remainder and the counter wraps from 255 to 0.
struct ReferenceDecoding {
    std::vector<std::uint8_t> bytes;  // one per data field, zero bytes included
    bool checksum_matches = false;
};
// Fields are two characters, a lone last character making one field; a
// header field wholly beyond the end reads 0. A NUL inside a field (possible
// in a file) ends its characters, as it ends strtol's.
ReferenceDecoding reference_decode(std::string_view cipher, std::string_view key);

// Whether `cipher` is a well-formed encryption of `plain` under `key`:
// 6 + 2n lowercase hexadecimal characters, the checksum of `plain`, start
// values within their ranges, and every data field the encoded byte.
bool is_encryption_of(std::string_view cipher, std::string_view plain, std::string_view key);

// Scratch files of this process in a private folder under /dev/shm (or the
// folder for temporary files when there is no /dev/shm), removed at exit.
std::string scratch_path(std::string_view name);

// Checks that calls leave no file descriptor open: the lowest free
// descriptor is the same after them as before. (Compared within one input,
// since libFuzzer itself may open descriptors between inputs.)
class DescriptorProbe {
public:
    DescriptorProbe() noexcept : lowest_free_(lowest_free_descriptor()) {}
    void check_none_leaked() const;

private:
    static int lowest_free_descriptor();
    int lowest_free_;
};

}  // namespace korin::fuzz
