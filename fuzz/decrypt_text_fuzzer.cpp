// Text decryption of arbitrary cipher texts under arbitrary keys.
// Input: key NUL cipher text (the cipher text ends at the next NUL).
// Oracle: the result code and the output are those of the reference decoder;
// nothing is written past the stated output size, and the failures that
// leave the output untouched do so. The strict decryption of the same text
// gives the cipher-text check's fault, or else this result and output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "operations/operations.hpp"
#include "operations/strict_decryption.h"

using namespace korin::fuzz;

namespace {

// korin_decrypt_strict against korin_check_cipher_text and then decrypt_text,
// whose `result` and `output` it is given.
void check_strict_agrees(const std::string &cipher, const std::string &key, std::int32_t result,
                         const GuardedBuffer &output) {
    korin_cipher_text_fault expected{};
    const bool well_formed =
        cipher.empty() || korin_check_cipher_text(cipher.data(), cipher.size(), &expected) ==
                              KORIN_CIPHER_TEXT_WELL_FORMED;
    const ExactString strict_cipher(cipher);
    GuardedBuffer strict_output(KORIN_PLAIN_TEXT_SIZE(cipher.size()));
    korin_cipher_text_fault fault{};
    std::int32_t code = 1;
    std::size_t plain_length = 0;
    const korin_cipher_text_fault_kind kind =
        korin_decrypt_strict(strict_cipher.get(), cipher.size(), key.data(), key.size(),
                             strict_output.get(), &plain_length, &code, &fault);
    FUZZ_CHECK(strict_output.guard_intact());
    if (!well_formed) {
        FUZZ_CHECK(kind == expected.kind && fault.kind == expected.kind);
        FUZZ_CHECK(fault.position == expected.position && fault.character == expected.character);
        FUZZ_CHECK(code == 1);
        return;
    }
    FUZZ_CHECK(kind == KORIN_CIPHER_TEXT_WELL_FORMED && fault.kind == kind);
    FUZZ_CHECK(code == result);
    if (code == KORIN_OK) {
        FUZZ_CHECK(plain_length == output.text().size());
        FUZZ_CHECK(strict_output.text() == output.text());
    }
}

}  // namespace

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
    check_strict_agrees(cipher, key, result, output);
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
