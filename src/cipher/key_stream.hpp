// Checksum, key position and running counter of the cipher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korin {

// The 8-bit sum of `bytes`.
inline std::uint8_t byte_checksum(std::span<const unsigned char> bytes) noexcept {
    unsigned sum = 0;
    for (const unsigned char byte : bytes) sum += byte;
    return static_cast<std::uint8_t>(sum);
}

// Position in a key of `key_length` bytes of the first data byte, for a key
// offset read from a header (possibly negative when the header is damaged):
// the non-negative remainder, so every position lies in 0 ... key_length - 1.
inline std::size_t key_position(std::int32_t offset, std::size_t key_length) noexcept {
    const auto length = static_cast<std::int64_t>(key_length);
    const std::int64_t remainder = static_cast<std::int64_t>(offset) % length;
    return static_cast<std::size_t>(remainder < 0 ? remainder + length : remainder);
}

// The key bytes and counter that encode data bytes k = 0, 1, ...: byte k uses
// key[(offset + k) mod m] and the counter start advanced k + 1 times, where
// the counter runs 0 ... 255 and wraps to 0. Only the low 8 bits of the
// counter matter to the byte arithmetic, so it is kept as 8 bits.
class KeyStream {
public:
    KeyStream(std::span<const unsigned char> key, std::int32_t offset,
              std::int32_t counter_start) noexcept
        : key_(key),
          position_(key_position(offset, key.size())),
          counter_(static_cast<std::uint8_t>(counter_start)) {}

    // The amount added to the next data byte: key byte plus counter, mod 256.
    std::uint8_t next() noexcept {
        ++counter_;
        const std::uint8_t addend = static_cast<std::uint8_t>(key_[position_] + counter_);
        if (++position_ == key_.size()) position_ = 0;
        return addend;
    }

    // Fills `out` with the next out.size() addends.
    void fill(std::span<std::uint8_t> out) noexcept {
        for (auto &addend : out) addend = next();
    }

private:
    std::span<const unsigned char> key_;
    std::size_t position_;
    std::uint8_t counter_;
};

}  // namespace korin
