// The key stream of the cipher: key position and running counter.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace korin {

// Position in a key of `key_length` bytes of the first data byte, for a key
// offset read from a header (possibly negative when the header is damaged):
// the non-negative remainder, so every position lies in 0 ... key_length - 1.
inline std::size_t key_position(std::int32_t offset, std::size_t key_length) noexcept {
    const auto length = static_cast<std::int64_t>(key_length);
    const std::int64_t remainder = static_cast<std::int64_t>(offset) % length;
    return static_cast<std::size_t>(remainder < 0 ? remainder + length : remainder);
}

// Bytes of stack a call gives its key stream for repeating a short key (see
// KeyStream).
inline constexpr std::size_t key_stream_chunk = 4096;

// A run of the key stream: the addend of data byte j of the run is
// key_bytes[j] + first_counter + j, mod 256.
struct KeyRun {
    const std::uint8_t *key_bytes;
    std::size_t length;
    std::uint8_t first_counter;
};

// The key bytes and counter that encode data bytes k = 0, 1, ...: byte k uses
// key[(offset + k) mod m] and the counter start advanced k + 1 times, where
// the counter runs 0 ... 255 and wraps to 0. Only the low 8 bits of the
// counter matter to the byte arithmetic, so it is kept as 8 bits.
//
// The stream hands out runs of contiguous key bytes, so the codec adds key
// and counter lane by lane with no per-byte remainder. A short key is
// repeated once into the caller's buffer (as far as `expected` bytes of data
// need it), so runs are long whatever the key length; a key longer than half
// the buffer is used in place. The repeated key stays in the buffer
// (repeated() says where) for the owner to wipe.
class KeyStream {
public:
    KeyStream(std::span<const unsigned char> key, std::int32_t offset, std::int32_t counter_start,
              std::span<std::uint8_t> buffer, std::size_t expected) noexcept
        : key_length_(key.size()),
          source_(key.data()),
          source_length_(key.size()),
          position_(key_position(offset, key.size())),
          counter_(static_cast<std::uint8_t>(counter_start)) {
        const std::size_t wanted = std::min(buffer.size(), position_ + expected);
        if (key_length_ > buffer.size() / 2 || wanted <= key_length_) return;
        copy_bytes(buffer.data(), key.data(), key_length_);
        for (std::size_t filled = key_length_; filled < wanted; filled *= 2) {
            copy_bytes(buffer.data() + filled, buffer.data(), std::min(filled, wanted - filled));
        }
        source_ = repeated_ = buffer.data();
        source_length_ = wanted;
    }
    KeyStream(const KeyStream &) = delete;
    KeyStream &operator=(const KeyStream &) = delete;
    ~KeyStream() = default;

    // The key bytes repeated into the caller's buffer; empty when the key is
    // used in place.
    std::span<std::uint8_t> repeated() const noexcept {
        return {repeated_, repeated_ != nullptr ? source_length_ : 0};
    }

    // The next run of at most `limit` (> 0) data bytes.
    KeyRun next_run(std::size_t limit) noexcept {
        const KeyRun run{source_ + position_, std::min(limit, source_length_ - position_),
                         static_cast<std::uint8_t>(counter_ + 1)};
        counter_ = static_cast<std::uint8_t>(counter_ + run.length);
        advance(run.length);
        return run;
    }

    // The amount added to the next data byte: key byte plus counter, mod 256.
    std::uint8_t next() noexcept {
        ++counter_;
        const auto addend = static_cast<std::uint8_t>(source_[position_] + counter_);
        advance(1);
        return addend;
    }

private:
    // memcpy of a few bytes to a few KiB, in fixed-size steps: a compiler
    // that sees the bound inlines a variable memcpy as `rep movs`, whose
    // start-up costs more than a short text's whole decoding.
    static void copy_bytes(std::uint8_t *to, const std::uint8_t *from, std::size_t count) noexcept {
        for (; count >= 32; count -= 32, to += 32, from += 32) std::memcpy(to, from, 32);
        if (count >= 16) {
            std::memcpy(to, from, 16);
            to += 16, from += 16, count -= 16;
        }
        if (count >= 8) {
            std::memcpy(to, from, 8);
            to += 8, from += 8, count -= 8;
        }
        for (; count != 0; --count) *to++ = *from++;
    }

    // The source repeats the key, so its end continues at the key position
    // that its length stands for.
    void advance(std::size_t count) noexcept {
        position_ += count;
        if (position_ == source_length_) position_ = source_length_ % key_length_;
    }

    std::size_t key_length_;
    const std::uint8_t *source_;
    std::uint8_t *repeated_ = nullptr;  // the buffer, once the key is repeated into it
    std::size_t source_length_;
    std::size_t position_;
    std::uint8_t counter_;
};

}  // namespace korin
