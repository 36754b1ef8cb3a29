// An output buffer of a stated size followed by a guard region, for the
// operations that write into a caller's buffer. Both are filled with a
// pattern first, so untouched() tells whether the operation wrote anything
// and guard_intact() whether it wrote past the stated size. The bytes are a
// heap allocation of their own, so AddressSanitizer also catches a write
// past the guard.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

namespace korin::testing {

class GuardedBuffer {
public:
    // What every byte holds until the operation writes it.
    static constexpr char pattern = static_cast<char>(0xa5);

    explicit GuardedBuffer(std::size_t stated_size)
        : stated_(stated_size), data_(new char[stated_size + guard_size]) {
        std::fill_n(data_.get(), stated_ + guard_size, pattern);
    }

    char *get() noexcept { return data_.get(); }
    const char *get() const noexcept { return data_.get(); }
    std::size_t stated_size() const noexcept { return stated_; }
    // The NUL-terminated text at the front, cut at the stated size.
    std::string text() const { return std::string(begin(), std::find(begin(), end(), '\0')); }

    bool guard_intact() const noexcept {
        return std::all_of(end(), end() + guard_size, [](char c) { return c == pattern; });
    }
    bool untouched() const noexcept {
        return std::all_of(begin(), end() + guard_size, [](char c) { return c == pattern; });
    }

private:
    const char *begin() const noexcept { return data_.get(); }
    const char *end() const noexcept { return data_.get() + stated_; }

    static constexpr std::size_t guard_size = 64;
    std::size_t stated_;
    std::unique_ptr<char[]> data_;
};

}  // namespace korin::testing
