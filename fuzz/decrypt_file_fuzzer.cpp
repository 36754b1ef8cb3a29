// File decryption of arbitrary cipher-text files under arbitrary keys.
// Input: key NUL file content (the rest of the input, NUL bytes included).
// Oracle: the result code and the output file are those of the reference
// decoder (zero bytes kept); a failure leaves the output empty; the input is
// not changed; no descriptor stays open. Where the content holds no NUL,
// text decryption of the same characters gives the same verdict.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "operations/operations.hpp"

using namespace korin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::string input_path = scratch_path("cipher");
    static const std::string output_path = scratch_path("plain");
    Fields fields(data, size);
    const std::string key = fields.take_field();
    const std::string content = fields.take_rest();
    write_file(input_path, content);
    write_file(output_path, "left over");

    const ExactString key_text(key);
    const DescriptorProbe descriptors;
    const std::int32_t result =
        korin::decrypt_file(input_path.c_str(), output_path.c_str(), key_text.get());
    descriptors.check_none_leaked();

    FUZZ_CHECK(read_file(input_path) == content);
    const std::string output = read_file(output_path);
    if (key.size() < KORIN_MIN_KEY_LENGTH) {
        FUZZ_CHECK(result == KORIN_FILE_KEY_TOO_SHORT);
        FUZZ_CHECK(output.empty());
        return 0;
    }
    const ReferenceDecoding expected = reference_decode(content, key);
    if (content.size() < 6 || !expected.checksum_matches) {
        FUZZ_CHECK(result == KORIN_FILE_CHECKSUM_MISMATCH);
        FUZZ_CHECK(output.empty());
    } else {
        FUZZ_CHECK(result == KORIN_OK);
        FUZZ_CHECK(output == std::string(expected.bytes.begin(), expected.bytes.end()));
    }

    if (content.size() >= 6 && content.find('\0') == std::string::npos) {
        const ExactString cipher_text(content);
        GuardedBuffer text(KORIN_PLAIN_TEXT_SIZE(content.size()));
        FUZZ_CHECK(korin::decrypt_text(cipher_text.get(), text.get(), key_text.get()) == result);
        FUZZ_CHECK(text.guard_intact());
    }
    return 0;
}
