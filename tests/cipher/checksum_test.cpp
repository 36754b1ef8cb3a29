// The checksum with the vector unit against the portable sum, for lengths
// around every vector width and at several alignments.
#include "format/checksum.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace korin {
namespace {

TEST(ByteChecksum, AgreesWithThePortableSum) {
    std::mt19937 generator(20261230);
    std::vector<unsigned char> bytes(4096 + 16);
    for (auto &byte : bytes) byte = static_cast<unsigned char>(generator());
    for (const std::size_t length : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000, 4096}) {
        for (const std::size_t offset : {0, 1, 7, 15}) {
            const std::span<const unsigned char> part(bytes.data() + offset, length);
            EXPECT_EQ(byte_checksum(part), byte_checksum_portable(part))
                << length << " bytes at offset " << offset;
        }
    }
}

TEST(ByteChecksum, IsTheSumOfTheBytesModulo256) {
    const std::vector<unsigned char> bytes(1000, 0xff);
    EXPECT_EQ(byte_checksum(bytes), (1000 * 0xff) % 256);
    EXPECT_EQ(byte_checksum_portable(bytes), (1000 * 0xff) % 256);
}

}  // namespace
}  // namespace korin
