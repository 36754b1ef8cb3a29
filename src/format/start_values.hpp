// The key offset and counter start drawn for each encryption.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korin {

// Seconds of the calendar clock, 32 bits: the seed of the start values.
using ClockSeconds = std::uint32_t;

struct StartValues {
    std::uint8_t key_offset;     // 0 ... min(m - 2, 254)
    std::uint8_t counter_start;  // 0 ... 254
};

// A generator local to one call, seeded with the clock's seconds:
// state <- state * 214013 + 2531011 (mod 2^32), value = bits 16 ... 30.
class SecondsSeededGenerator {
public:
    explicit constexpr SecondsSeededGenerator(ClockSeconds seed) noexcept : state_(seed) {}

    constexpr std::uint32_t next() noexcept {
        state_ = state_ * 214013u + 2531011u;
        return (state_ >> 16) & 0x7fffu;
    }

private:
    std::uint32_t state_;
};

// Draws the offset, then the counter start, for a key of at least
// KORIN_MIN_KEY_LENGTH bytes. Offsets above 254 (possible only with keys
// longer than 256 bytes) are drawn again from the same sequence, since an
// offset must fit one field.
constexpr StartValues draw_offset_and_counter(std::size_t key_length,
                                              ClockSeconds seconds) noexcept {
    SecondsSeededGenerator generator(seconds);
    std::size_t offset = generator.next() % (key_length - 1);
    while (offset > 254) offset = generator.next() % (key_length - 1);
    const std::uint32_t counter = generator.next() % 255;
    return {static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(counter)};
}

}  // namespace korin
