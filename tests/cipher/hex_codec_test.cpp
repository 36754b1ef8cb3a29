// The vector codecs against the portable one: the same digits for every
// run, and the same bytes and sums for digits of either case and for
// characters that must take the full field rules. Also in place, as the
// file operations use them.
#include "format/hex_codec.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace korin {
namespace {

using Encoder = std::function<void(const std::uint8_t *, const KeyRun &, char *)>;
using Decoder = std::function<unsigned(const char *, const KeyRun &, std::uint8_t *)>;

struct Codec {
    const char *name;
    Encoder encode;
    Decoder decode;
};

// Lists the codecs this build and this machine can run. The dispatched one is always there, so the
// tests that loop over the list compare something even where no vector unit was compiled in.
std::vector<Codec> vector_codecs() {
    std::vector<Codec> codecs;
#if defined(KORIN_VECTOR_SSE2)
    codecs.push_back({"sse2", sse2::encode_fields, sse2::decode_fields});
#endif
#if defined(KORIN_VECTOR_AVX2)
    // Being compiled in is not enough: on a processor without AVX2 these instructions would end
    // the test program.
    if (avx2_available()) codecs.push_back({"avx2", avx2::encode_fields, avx2::decode_fields});
#endif
    codecs.push_back({"dispatched", encode_fields, decode_fields});
    return codecs;
}

// Counts of fields, not characters: none, one, and one below, at and above 16, 32 and 64, so that
// runs with no full vector step, exact steps and leftover tails all occur.
constexpr std::size_t run_lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 1000, 4096};

class HexCodec : public ::testing::Test {
protected:
    std::vector<std::uint8_t> random_bytes(std::size_t size) {
        std::vector<std::uint8_t> bytes(size);
        for (auto &byte : bytes) byte = static_cast<std::uint8_t>(generator_());
        return bytes;
    }
    // Cipher digits in mixed case, with `junk` of them replaced by characters
    // the field rules treat specially.
    std::string digits(std::size_t fields, int junk_per_mille) {
        constexpr std::string_view hex = "0123456789abcdefABCDEF";
        // '/' and ':' stand just outside '0' to '9', '@' and 'G' just outside 'A' to 'F', '`' and
        // 'g' just outside 'a' to 'f', where a range comparison that is off by one would show. The
        // explicit length keeps the zero byte and what follows it.
        constexpr std::string_view special = std::string_view(" \t+-xXg\0\xff/:@G`", 15);
        std::string chars(2 * fields, '0');
        for (auto &c : chars) {
            // The remainder runs from 0 to 999, so 0 per mille gives digits only, 5 about one
            // special character in 200, and 1000 nothing but special ones.
            c = static_cast<int>(generator_() % 1000) < junk_per_mille
                    ? special[generator_() % special.size()]
                    : hex[generator_() % hex.size()];
        }
        return chars;
    }
    // Each test gets its own fixture and so starts from the same seed; its data does not depend on
    // which tests ran before.
    std::mt19937 generator_{20261230};
};

TEST_F(HexCodec, VectorEncodersWriteThePortableDigits) {
    for (const Codec &codec : vector_codecs()) {
        for (const std::size_t length : run_lengths) {
            const auto plain = random_bytes(length);
            const auto key = random_bytes(length);
            const KeyRun run{key.data(), length, static_cast<std::uint8_t>(generator_())};
            std::string expected(2 * length, '#');
            std::string got(2 * length, '#');
            encode_fields_portable(plain.data(), run, expected.data());
            codec.encode(plain.data(), run, got.data());
            EXPECT_EQ(got, expected) << codec.name << ", " << length << " fields";

            // In place: the plain bytes at the end of the buffer the digits fill.
            std::vector<char> shared(2 * length);
            // Field j is read at length + j and written at 2j and 2j + 1, which never passes the
            // byte being read. For the last field both end at 2 * length - 1, so an encoder must
            // load its input, a whole vector step included, before it stores the digits.
            std::copy(plain.begin(), plain.end(), shared.begin() + static_cast<long>(length));
            codec.encode(reinterpret_cast<const std::uint8_t *>(shared.data() + length), run,
                         shared.data());
            EXPECT_EQ(std::string(shared.begin(), shared.end()), expected)
                << codec.name << " in place, " << length << " fields";
        }
    }
}

TEST_F(HexCodec, VectorDecodersAgreeOnEveryKindOfCharacter) {
    for (const Codec &codec : vector_codecs()) {
        for (const int junk_per_mille : {0, 5, 100, 1000}) {
            for (const std::size_t length : run_lengths) {
                const std::string chars = digits(length, junk_per_mille);
                const auto key = random_bytes(length);
                const KeyRun run{key.data(), length, static_cast<std::uint8_t>(generator_())};
                std::vector<std::uint8_t> expected(length);
                const unsigned expected_sum =
                    decode_fields_portable(chars.data(), run, expected.data());
                std::vector<std::uint8_t> got(length);
                const unsigned sum = codec.decode(chars.data(), run, got.data());
                const auto context = ::testing::Message()
                                     << codec.name << ", " << length << " fields, "
                                     << junk_per_mille << "/1000 special";
                EXPECT_EQ(got, expected) << context;
                // Only the low eight bits of the sums have to agree; a decoder may return any
                // total that is equal modulo 256.
                EXPECT_EQ(sum % 256, expected_sum % 256) << context;

                // In place: the bytes overwrite the characters they came from.
                std::string shared = chars;
                // Byte j replaces character j while field j is read from 2j onwards: field 5 reads
                // characters 10 and 11 and writes byte 5. Working forwards never destroys unread
                // input, provided each step loads before it stores.
                codec.decode(shared.data(), run, reinterpret_cast<std::uint8_t *>(shared.data()));
                // Only the first half holds results; what remains in the second half is not
                // compared.
                EXPECT_EQ(std::vector<std::uint8_t>(shared.begin(),
                                                    shared.begin() + static_cast<long>(length)),
                          expected)
                    << context << ", in place";
            }
        }
    }
}

// The decoders that strict decryption reads with: the bytes of the plain
// decoders, and the note of a character that is not a digit exactly where
// one is, at any place in a vector step or in the tail after it.
TEST_F(HexCodec, CheckedDecodersNoteExactlyTheTextsWithANonDigit) {
    using Checked = unsigned (*)(const char *, const KeyRun &, std::uint8_t *, bool &);
    // The pointer type of the pair picks the decode_fields_portable overload that takes the
    // non-digit flag.
    std::vector<std::pair<const char *, Checked>> decoders = {
        {"portable", decode_fields_portable}, {"dispatched", decode_fields_checked}};
#if defined(KORIN_VECTOR_SSE2)
    decoders.emplace_back("sse2", sse2::decode_fields_checked);
#endif
#if defined(KORIN_VECTOR_AVX2)
    if (avx2_available()) decoders.emplace_back("avx2", avx2::decode_fields_checked);
#endif
    constexpr std::string_view non_digits = std::string_view(" \0gG+x/:@`\xff", 12);
    for (const auto &[name, decode] : decoders) {
        for (const std::size_t length : {1, 16, 33, 64, 100}) {
            const std::string digits_only = digits(length, 0);
            const auto key = random_bytes(length);
            const KeyRun run{key.data(), length, static_cast<std::uint8_t>(generator_())};
            std::vector<std::uint8_t> expected(length);
            std::vector<std::uint8_t> got(length);
            bool non_digit = false;
            decode_fields_portable(digits_only.data(), run, expected.data());
            decode(digits_only.data(), run, got.data(), non_digit);
            EXPECT_FALSE(non_digit) << name << ", " << length << " fields of digits";
            EXPECT_EQ(got, expected) << name << ", " << length << " fields of digits";
            for (std::size_t place = 0; place < 2 * length; ++place) {
                std::string chars = digits_only;
                // Cycles through the list by place, so place 0 and place 12 both get the space,
                // and longer texts meet every listed character.
                chars[place] = non_digits[place % non_digits.size()];
                // Reset before each call; a true left over from the previous place would hide a
                // decoder that missed this character.
                non_digit = false;
                // Worked out anew for each place, because the replaced character changes the value
                // of its field.
                decode_fields_portable(chars.data(), run, expected.data());
                const unsigned sum = decode(chars.data(), run, got.data(), non_digit);
                const auto context = ::testing::Message()
                                     << name << ", " << length << " fields, byte "
                                     << static_cast<int>(static_cast<unsigned char>(chars[place]))
                                     << " at " << place;
                EXPECT_TRUE(non_digit) << context;
                EXPECT_EQ(got, expected) << context;
                // Summed from the expected bytes instead of taken from a decoder, so the portable
                // checked decoder's own sum is tested too.
                unsigned expected_sum = 0;
                for (const std::uint8_t byte : expected) expected_sum += byte;
                EXPECT_EQ(sum % 256, expected_sum % 256) << context;
            }
        }
    }
}

// The portable decoder itself: each field as the field rules read it.
TEST_F(HexCodec, PortableDecoderReadsEachFieldByTheFieldRules) {
    const std::string chars = digits(2000, 200);
    const auto key = random_bytes(2000);
    // Starting at 250 makes the running position pass 255 at field 6, so the wrap of a byte-sized
    // counter is covered early.
    const KeyRun run{key.data(), 2000, 250};
    std::vector<std::uint8_t> got(2000);
    decode_fields_portable(chars.data(), run, got.data());
    for (std::size_t j = 0; j < 2000; ++j) {
        const auto field = parse_hex_field(std::string_view(chars).substr(2 * j, 2));
        // The subtraction is taken modulo 256: a first field "0a" with key byte 20 gives 10 - 20 -
        // 250 = -260, which is stored as 252. A field may itself be negative, such as "-f".
        const auto expected = static_cast<std::uint8_t>(field - key[j] - (250 + j));
        ASSERT_EQ(got[j], expected) << "field " << j << ": \"" << chars.substr(2 * j, 2) << '"';
    }
}

}  // namespace
}  // namespace korin
