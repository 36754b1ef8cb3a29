// Prints what the public headers state, as JSON, for the tests that hold the
// Python package and the other-language bindings to the same facts: every result code and size of
// korin_encrypt.h, and the C++ API's message for each operation and code.
#include <cstdio>
#include <string>

#include "korin_encrypt.hpp"

namespace {

// Writes one JSON object to standard output: the codes, two arrays of sizes, the messages by
// operation and the text for an unexpected code. The main function prints the punctuation itself,
// and the printf that opens a section also closes the one before it, so sections have to be moved
// or added with care for their neighbours. Message texts go through print_json_string, which
// escapes quotes and backslashes and passes other bytes on as they are. Names are printed
// unescaped and so must need no escaping.
void print_json_string(const std::string &text) {
    std::putchar('"');
    for (char c : text) {
        if (c == '"' || c == '\\') std::putchar('\\');
        std::putchar(c);
    }
    std::putchar('"');
}

}  // namespace

int main() {
    std::printf("{\"codes\": {");
    const struct {
        const char *name;
        int value;
    } codes[] = {
        {"OK", KORIN_OK},
        {"ENCRYPT_KEY_TOO_SHORT", KORIN_ENCRYPT_KEY_TOO_SHORT},
        {"ENCRYPT_PLAIN_EMPTY", KORIN_ENCRYPT_PLAIN_EMPTY},
        {"DECRYPT_KEY_TOO_SHORT", KORIN_DECRYPT_KEY_TOO_SHORT},
        {"DECRYPT_CIPHER_EMPTY", KORIN_DECRYPT_CIPHER_EMPTY},
        {"DECRYPT_CHECKSUM_MISMATCH", KORIN_DECRYPT_CHECKSUM_MISMATCH},
        {"COMPARE_DIFFERENT", KORIN_COMPARE_DIFFERENT},
        {"FILE_INPUT_FAILED", KORIN_FILE_INPUT_FAILED},
        {"FILE_OUTPUT_FAILED", KORIN_FILE_OUTPUT_FAILED},
        {"FILE_KEY_TOO_SHORT", KORIN_FILE_KEY_TOO_SHORT},
        {"FILE_CHECKSUM_MISMATCH", KORIN_FILE_CHECKSUM_MISMATCH},
        {"MIN_KEY_LENGTH", KORIN_MIN_KEY_LENGTH},
        {"RESULT_TEXT_SIZE", KORIN_RESULT_TEXT_SIZE},
        {"VERSION_TEXT_SIZE", KORIN_VERSION_TEXT_SIZE},
        {"EMBEDDED_NUL", korin::embedded_nul},
        {"NUL_IN_PATH", korin::path_nul},
        {"NOT_A_CIPHER_TEXT", korin::not_a_cipher_text},
    };
    // Empty before the first member and a comma after it, so the object gets no trailing comma,
    // which JSON forbids.
    const char *separator = "";
    for (const auto &code : codes) {
        std::printf("%s\"%s\": %d", separator, code.name, code.value);
        separator = ", ";
    }
    // The sizes over lengths around their bends.
    std::printf("}, \"cipher_text_size\": [");
    // The position in the array is the text length: entry 0 is the size for n = 0, and entry 300
    // is the last.
    for (int n = 0; n <= 300; ++n) std::printf("%s%d", n ? ", " : "", KORIN_CIPHER_TEXT_SIZE(n));
    std::printf("], \"plain_text_size\": [");
    for (int length = 0; length <= 300; ++length) {
        std::printf("%s%d", length ? ", " : "", KORIN_PLAIN_TEXT_SIZE(length));
    }
    std::printf("], \"messages\": {");
    // The index is cast to korin::operation below, so these names must stand in the order of that
    // enumeration's values, from 0 to 4.
    const char *operations[] = {"encrypt", "decrypt", "compare", "encrypt_file", "decrypt_file"};
    for (int op = 0; op < 5; ++op) {
        std::printf("%s\"%s\": {", op ? ", " : "", operations[op]);
        const auto &category = korin::category(static_cast<korin::operation>(op));
        using korin::embedded_nul, korin::path_nul, korin::not_a_cipher_text;
        // Each operation is asked for the same codes, including numbers it does not use itself.
        const int tried[] = {
            0, -1, -2, -3, -4, -5, -6, -7, embedded_nul, path_nul, not_a_cipher_text};
        // Starts afresh for each operation; otherwise the next inner object would begin with a
        // comma.
        separator = "";
        for (int code : tried) {
            std::printf("%s\"%d\": ", separator, code);
            print_json_string(category.message(code));
            separator = ", ";
        }
        std::printf("}");
    }
    std::printf("}, \"unexpected\": ");
    print_json_string(korin::detail::unexpected_code);
    std::printf("}\n");
    return 0;
}
