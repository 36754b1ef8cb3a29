// The arguments every operation checks before it does anything: the key and
// the texts, as the byte strings the format works on.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

#include "korin_encrypt.h"

namespace korin {

// Bytes a key must hold; a shorter one is refused.
inline constexpr std::size_t min_key_length = KORIN_MIN_KEY_LENGTH;

// The bytes of a NUL-terminated text, the terminator left out.
inline std::span<const unsigned char> bytes_of(const char *text) noexcept {
    return {reinterpret_cast<const unsigned char *>(text), std::strlen(text)};
}

}  // namespace korin
