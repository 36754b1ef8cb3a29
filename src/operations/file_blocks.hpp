// The block sizes of the file operations: encryption reads plain blocks and
// writes cipher blocks, decryption the reverse, so both directions cross a
// block at the same plain offsets.
#pragma once

#include <cstddef>

#include "format/cipher_header.hpp"

namespace korin {

inline constexpr std::size_t plain_block_size = 24 * 1024;
// Even, so a field never straddles two blocks of cipher text.
inline constexpr std::size_t cipher_block_size = field_length * plain_block_size;

}  // namespace korin
