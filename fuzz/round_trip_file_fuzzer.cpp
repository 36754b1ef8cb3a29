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
    write_whole_file(plain_path, content);
    write_whole_file(cipher_path, "left over");
    write_whole_file(decrypted_path, "left over");

    const ExactString key_text(key);
    const DescriptorProbe descriptors;
    const std::int32_t result =
        korin::encrypt_file(plain_path.c_str(), cipher_path.c_str(), key_text.get(), seconds);
    descriptors.check_none_leaked();
    std::string plain_after;
    FUZZ_CHECK(read_whole_file(plain_path, plain_after) && plain_after == content);
    std::string cipher;
    FUZZ_CHECK(read_whole_file(cipher_path, cipher));
    if (key.size() < 5) {
        FUZZ_CHECK(result == -3);
        FUZZ_CHECK(cipher.empty());
        return 0;
    }
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(is_encryption_of(cipher, content, key));

    if (!content.empty() && content.find('\0') == std::string::npos) {
        GuardedBuffer text(6 + 2 * content.size() + 1);
        FUZZ_CHECK(korin::encrypt_text(ExactString(content).get(), text.get(), key_text.get(),
                                       seconds) == 0);
        FUZZ_CHECK(cipher == text.get());
    }

    FUZZ_CHECK(korin::decrypt_file(cipher_path.c_str(), decrypted_path.c_str(), key_text.get()) ==
               0);
    descriptors.check_none_leaked();
    std::string decrypted;
    FUZZ_CHECK(read_whole_file(decrypted_path, decrypted) && decrypted == content);
    return 0;
}
