// Wiping secrets (key bytes, plain text) from memory that a call leaves
// behind, in a way the compiler cannot leave out as a dead store.
#pragma once

#include <array>
#include <cstddef>

namespace korin {

void secure_wipe(void *bytes, std::size_t size) noexcept;

// A buffer of a call's own stack that holds secrets, wiped whole when it
// goes out of scope, on every return path.
template <class Byte, std::size_t Size>
struct WipedArray : std::array<Byte, Size> {
    WipedArray() noexcept = default;
    WipedArray(const WipedArray &) = delete;
    WipedArray &operator=(const WipedArray &) = delete;
    ~WipedArray() { secure_wipe(this->data(), Size * sizeof(Byte)); }
};

}  // namespace korin
