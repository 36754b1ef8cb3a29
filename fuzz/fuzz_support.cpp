/*
 * Reads fuzz inputs into fields and decodes cipher texts a second way, so the harnesses have
 * something to hold the library's results against. Both reference_decode and is_encryption_of get
 * their numbers through parse_field, the first accepting any characters and the second only
 * lowercase hexadecimal digits. Failed checks end in fail, which aborts the process.
 */
#include "fuzz_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace korin::fuzz {

void fail(const char *file, int line, const char *what) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

std::uint32_t Fields::take_u32() noexcept {
    std::uint32_t value = 0;
    const std::size_t count = std::min<std::size_t>(4, rest_.size());
    for (std::size_t i = 0; i < count; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(rest_[i])) << (8 * i);
    }
    rest_.remove_prefix(count);
    return value;
}

std::string Fields::take_field() {
    // Without a NUL, find returns npos, so it is clamped before 1 is added. For "ab", end is 2 and
    // the second clamp removes 2 characters, not 3.
    const std::size_t end = std::min(rest_.find('\0'), rest_.size());
    std::string field(rest_.substr(0, end));
    rest_.remove_prefix(std::min(end + 1, rest_.size()));
    return field;
}

std::string Fields::take_rest() {
    std::string rest(rest_);
    rest_ = {};
    return rest;
}

ExactString::ExactString(std::string_view text) : data_(new char[text.size() + 1]) {
    std::memcpy(data_.get(), text.data(), text.size());
    data_[text.size()] = '\0';
}

namespace {

// One field read by the C library's own parser.
long parse_field(std::string_view chars) {
    // The third byte stays zero and terminates the copy. As strtol takes signs and stops at the
    // first bad character, "-1" gives -1, "4g" gives 4 and "zz" gives 0.
    char copy[3] = {};
    std::memcpy(copy, chars.data(), std::min<std::size_t>(chars.size(), 2));
    return std::strtol(copy, nullptr, 16);
}

long field_at(std::string_view cipher, std::size_t offset) {
    return offset < cipher.size() ? parse_field(cipher.substr(offset, 2)) : 0;
}

bool is_lowercase_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

// The key must not be empty, since its length is the divisor for the key position.
ReferenceDecoding reference_decode(std::string_view cipher, std::string_view key) {
    const auto m = static_cast<long long>(key.size());
    const long checksum = field_at(cipher, 0) & 0xff;
    const long long offset = field_at(cipher, 2);
    long long counter = field_at(cipher, 4);
    ReferenceDecoding decoding;
    unsigned sum = 0;
    for (std::size_t at = 6, k = 0; at < cipher.size(); at += 2, ++k) {
        // The offset can be negative: "-1" with a 5-byte key gives -1 % 5 = -1, then 4 after
        // adding m.
        const long long position = ((offset + static_cast<long long>(k)) % m + m) % m;
        counter = counter + 1;
        if (counter > 255) counter = 0;
        const long long value =
            parse_field(cipher.substr(at, 2)) - static_cast<unsigned char>(key[position]) - counter;
        const auto byte = static_cast<std::uint8_t>(value & 0xff);
        decoding.bytes.push_back(byte);
        sum += byte;
    }
    decoding.checksum_matches = (sum & 0xff) == static_cast<unsigned>(checksum);
    return decoding;
}

bool is_encryption_of(std::string_view cipher, std::string_view plain, std::string_view key) {
    // The size macro counts the terminator, which the view does not. This also guarantees that
    // every field read below exists.
    if (cipher.size() + 1 != KORIN_CIPHER_TEXT_SIZE(plain.size())) return false;
    if (!std::all_of(cipher.begin(), cipher.end(), is_lowercase_hex)) return false;
    unsigned sum = 0;
    for (const char c : plain) sum += static_cast<unsigned char>(c);
    const long offset = field_at(cipher, 2);
    const long counter = field_at(cipher, 4);
    const auto m = static_cast<long>(key.size());
    if (field_at(cipher, 0) != static_cast<long>(sum & 0xff)) return false;
    // A 5-byte key allows offsets 0 to 3. Keys under 2 bytes make the limit negative, so they are
    // rejected before the modulo below.
    if (offset > std::min(m - 2, 254L) || counter > 254) return false;
    for (std::size_t k = 0; k < plain.size(); ++k) {
        const long expected = (static_cast<unsigned char>(key[(offset + k) % m]) +
                               static_cast<unsigned char>(plain[k]) + (counter + k + 1) % 256) &
                              0xff;
        if (parse_field(cipher.substr(6 + 2 * k, 2)) != expected) return false;
    }
    return true;
}

std::string scratch_path(std::string_view name) {
    static const testing::ScratchFolder folder([] {
        std::error_code error;
        const std::filesystem::path memory = "/dev/shm";
        return std::filesystem::is_directory(memory, error)
                   ? memory
                   : std::filesystem::temp_directory_path();
    }());
    return folder.file(name);
}

int DescriptorProbe::lowest_free_descriptor() {
    // POSIX open returns the lowest unused number, so a descriptor left open shifts the next
    // probe's result. Closing it at once keeps the probe itself from counting.
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(probe >= 0);
    close(probe);
    return probe;
}

void DescriptorProbe::check_none_leaked() const {
    FUZZ_CHECK(lowest_free_descriptor() == lowest_free_);
}

}  // namespace korin::fuzz
