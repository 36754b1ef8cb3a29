// Result codes of the operations. A value's meaning depends on the operation,
// so some values carry more than one name.
#pragma once

#include <cstdint>

namespace korin::result {

inline constexpr std::int32_t ok = 0;

// Text decryption and comparison.
inline constexpr std::int32_t decryption_key_too_short = -1;
inline constexpr std::int32_t cipher_text_empty = -2;
inline constexpr std::int32_t texts_differ = -5;

// File operations.
inline constexpr std::int32_t input_failed = -1;
inline constexpr std::int32_t output_failed = -2;

// Encryption (texts and files) and file decryption.
inline constexpr std::int32_t key_too_short = -3;
inline constexpr std::int32_t plain_text_empty = -4;

// Every decryption and comparison.
inline constexpr std::int32_t checksum_mismatch = -6;

}  // namespace korin::result
