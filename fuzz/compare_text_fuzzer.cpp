// Comparison of arbitrary plain texts with arbitrary cipher texts.
// Input: key NUL cipher text NUL plain text.
// Oracle: compare_text agrees with decrypting the cipher text and comparing
// the result with the plain text, ASCII letters case-insensitively; it reads
// neither text past its terminator (exact heap allocations). Arbitrary plain
// texts rarely come near a decrypted one, so the decrypted text is compared
// once more with each byte XORed by the plain text's byte at that place:
// mostly equal bytes, with case flips (0x20) and near misses the fuzzer can
// steer.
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
    const std::string plain = fields.take_field();

    const ExactString cipher_text(cipher);
    const ExactString plain_text(plain);
    const ExactString key_text(key);
    const std::int32_t result =
        korin::compare_text(cipher_text.get(), plain_text.get(), key_text.get());

    GuardedBuffer decrypted(KORIN_PLAIN_TEXT_SIZE(cipher.size()));
    const std::int32_t decrypted_result =
        korin::decrypt_text(cipher_text.get(), decrypted.get(), key_text.get());
    FUZZ_CHECK(decrypted.guard_intact());
    if (decrypted_result != KORIN_OK) {
        FUZZ_CHECK(decrypted_result == KORIN_DECRYPT_KEY_TOO_SHORT ||
                   decrypted_result == KORIN_DECRYPT_CIPHER_EMPTY ||
                   decrypted_result == KORIN_DECRYPT_CHECKSUM_MISMATCH);
        FUZZ_CHECK(result == decrypted_result);
        return 0;
    }
    FUZZ_CHECK(
        result ==
        (equal_ignoring_ascii_case(plain, decrypted.get()) ? KORIN_OK : KORIN_COMPARE_DIFFERENT));

    std::string near = decrypted.get();
    for (std::size_t i = 0; i < near.size() && i < plain.size(); ++i) near[i] ^= plain[i];
    near = near.substr(0, near.find('\0'));  // what a C string of it holds
    FUZZ_CHECK(
        korin::compare_text(cipher_text.get(), ExactString(near).get(), key_text.get()) ==
        (equal_ignoring_ascii_case(near, decrypted.get()) ? KORIN_OK : KORIN_COMPARE_DIFFERENT));
    return 0;
}
