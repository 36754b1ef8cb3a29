// File encryption and decryption of arbitrary bytes and keys.
// Input: 4 bytes of clock seconds (little-endian), key NUL file content (the
// rest, NUL bytes included).
// Oracle: the cipher-text file is a well-formed encryption of the content,
// equal to the text encryption where the content is a text, and decrypts
// back to the content byte for byte; the input is not changed; no
// descriptor stays open; a short key leaves an empty output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "operations/operations.hpp"

using namespace korin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::string plain_path = scratch_path("plain");
    static const std::string cipher_path = scratch_path("cipher");
    static const std::string decrypted_path = scratch_path("decrypted");
    Fields fields(data, size);
    const korin::ClockSeconds seconds = fields.take_u32();
    const std::string key = fields.take_field();
    const std::string content = fields.take_rest();
    write_file(plain_path, content);
    write_file(cipher_path, "left over");
    write_file(decrypted_path, "left over");

    const ExactString key_text(key);
    const DescriptorProbe descriptors;
    const std::int32_t result =
        korin::encrypt_file(plain_path.c_str(), cipher_path.c_str(), key_text.get(), seconds);
    descriptors.check_none_leaked();
    FUZZ_CHECK(read_file(plain_path) == content);
    const std::string cipher = read_file(cipher_path);
    if (key.size() < KORIN_MIN_KEY_LENGTH) {
        FUZZ_CHECK(result == KORIN_FILE_KEY_TOO_SHORT);
        FUZZ_CHECK(cipher.empty());
        return 0;
    }
    FUZZ_CHECK(result == KORIN_OK);
    FUZZ_CHECK(is_encryption_of(cipher, content, key));

    if (!content.empty() && content.find('\0') == std::string::npos) {
        GuardedBuffer text(KORIN_CIPHER_TEXT_SIZE(content.size()));
        FUZZ_CHECK(korin::encrypt_text(ExactString(content).get(), text.get(), key_text.get(),
                                       seconds) == KORIN_OK);
        FUZZ_CHECK(cipher == text.get());
    }

    FUZZ_CHECK(korin::decrypt_file(cipher_path.c_str(), decrypted_path.c_str(), key_text.get()) ==
               KORIN_OK);
    descriptors.check_none_leaked();
    FUZZ_CHECK(read_file(decrypted_path) == content);
    return 0;
}
