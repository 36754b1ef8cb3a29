// Text decryption of arbitrary cipher texts under arbitrary keys.
// Input: key NUL cipher text (the cipher text ends at the next NUL).
// Oracle: the result code and the output are those of the reference decoder;
// nothing is written past the stated output size, and the failures that
// leave the output untouched do so.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "operations/operations.hpp"

using namespace korin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Fields fields(data, size);
    const std::string key = fields.take_field();
    const std::string cipher = fields.take_field();

    const ExactString cipher_text(cipher);
    const ExactString key_text(key);
    GuardedBuffer output(KORIN_PLAIN_TEXT_SIZE(cipher.size()));
    const std::int32_t result =
        korin::decrypt_text(cipher_text.get(), output.get(), key_text.get());

    FUZZ_CHECK(output.guard_intact());
    if (key.size() < KORIN_MIN_KEY_LENGTH) {
        FUZZ_CHECK(result == KORIN_DECRYPT_KEY_TOO_SHORT);
        FUZZ_CHECK(output.untouched());
        return 0;
    }
    if (cipher.empty()) {
        FUZZ_CHECK(result == KORIN_DECRYPT_CIPHER_EMPTY);
        FUZZ_CHECK(output.untouched());
        return 0;
    }
    const ReferenceDecoding expected = reference_decode(cipher, key);
    if (!expected.checksum_matches) {
        FUZZ_CHECK(result == KORIN_DECRYPT_CHECKSUM_MISMATCH);
        FUZZ_CHECK(output.get()[0] == '\0');
        return 0;
    }
    FUZZ_CHECK(result == KORIN_OK);
    std::string text;
    for (const std::uint8_t byte : expected.bytes) {
        if (byte != 0) text.push_back(static_cast<char>(byte));
    }
    FUZZ_CHECK(text.size() < output.stated_size());
    FUZZ_CHECK(text.compare(0, std::string::npos, output.get(), text.size()) == 0);
    FUZZ_CHECK(output.get()[text.size()] == '\0');
    return 0;
}
