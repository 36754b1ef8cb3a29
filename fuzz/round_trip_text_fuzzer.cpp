// Text encryption and decryption of arbitrary plain texts and keys.
// Input: 4 bytes of clock seconds (little-endian), key NUL plain text.
// Oracle: the cipher text is a well-formed encryption of the plain text,
// stays within 6 + 2n + 1 bytes, and is the same for the same seconds; it
// decrypts back to the plain text within n + 1 bytes and compares equal to
// it, also in another case; the argument failures leave the output untouched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "operations/operations.hpp"

using namespace korin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Fields fields(data, size);
    const korin::ClockSeconds seconds = fields.take_u32();
    const std::string key = fields.take_field();
    const std::string plain = fields.take_field();

    const ExactString plain_text(plain);
    const ExactString key_text(key);
    GuardedBuffer cipher(KORIN_CIPHER_TEXT_SIZE(plain.size()));
    const std::int32_t result =
        korin::encrypt_text(plain_text.get(), cipher.get(), key_text.get(), seconds);
    FUZZ_CHECK(cipher.guard_intact());
    if (key.size() < KORIN_MIN_KEY_LENGTH || plain.empty()) {
        FUZZ_CHECK(result == (key.size() < KORIN_MIN_KEY_LENGTH ? KORIN_ENCRYPT_KEY_TOO_SHORT
                                                                : KORIN_ENCRYPT_PLAIN_EMPTY));
        FUZZ_CHECK(cipher.untouched());
        return 0;
    }
    FUZZ_CHECK(result == KORIN_OK);
    FUZZ_CHECK(cipher.get()[cipher.stated_size() - 1] == '\0');
    FUZZ_CHECK(is_encryption_of(cipher.get(), plain, key));

    GuardedBuffer again(cipher.stated_size());
    FUZZ_CHECK(korin::encrypt_text(plain_text.get(), again.get(), key_text.get(), seconds) ==
               KORIN_OK);
    FUZZ_CHECK(std::strcmp(again.get(), cipher.get()) == 0);

    GuardedBuffer decrypted(KORIN_PLAIN_TEXT_SIZE(std::strlen(cipher.get())));
    FUZZ_CHECK(decrypted.stated_size() == plain.size() + 1);
    FUZZ_CHECK(korin::decrypt_text(cipher.get(), decrypted.get(), key_text.get()) == KORIN_OK);
    FUZZ_CHECK(decrypted.guard_intact());
    FUZZ_CHECK(plain == decrypted.get());

    const ExactString other_case(swap_ascii_case(plain));
    FUZZ_CHECK(korin::compare_text(cipher.get(), other_case.get(), key_text.get()) == KORIN_OK);
    FUZZ_CHECK(korin::compare_text(cipher.get(), ExactString(plain + "!").get(), key_text.get()) ==
               KORIN_COMPARE_DIFFERENT);
    return 0;
}
