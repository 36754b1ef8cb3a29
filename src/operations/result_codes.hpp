// Result codes of the operations, under the names of the public header. A
// value's meaning depends on the operation, so some values carry more than
// one name.
#pragma once

#include <cstdint>

#include "korin_encrypt.h"

namespace korin::result {

inline constexpr std::int32_t ok = KORIN_OK;

// Text encryption.
inline constexpr std::int32_t encryption_key_too_short = KORIN_ENCRYPT_KEY_TOO_SHORT;
inline constexpr std::int32_t plain_text_empty = KORIN_ENCRYPT_PLAIN_EMPTY;

// Text decryption and comparison.
inline constexpr std::int32_t decryption_key_too_short = KORIN_DECRYPT_KEY_TOO_SHORT;
inline constexpr std::int32_t cipher_text_empty = KORIN_DECRYPT_CIPHER_EMPTY;
inline constexpr std::int32_t checksum_mismatch = KORIN_DECRYPT_CHECKSUM_MISMATCH;
inline constexpr std::int32_t texts_differ = KORIN_COMPARE_DIFFERENT;

// File operations.
inline constexpr std::int32_t input_failed = KORIN_FILE_INPUT_FAILED;
inline constexpr std::int32_t output_failed = KORIN_FILE_OUTPUT_FAILED;
inline constexpr std::int32_t key_too_short = KORIN_FILE_KEY_TOO_SHORT;
inline constexpr std::int32_t file_checksum_mismatch = KORIN_FILE_CHECKSUM_MISMATCH;

// Every code an operation returns lies from `lowest` to `ok`.
inline constexpr std::int32_t lowest = checksum_mismatch;
static_assert(lowest <= file_checksum_mismatch && lowest <= texts_differ &&
              lowest <= plain_text_empty && lowest > -10);  // one digit after the sign

}  // namespace korin::result
