/*
 * Builds the sentence a user reads when a file operation failed, from its result code, the system
 * error numbers and the caller's words for the files. A read or write failure gives the system's
 * reason where there is one, while other codes use the library's text. For a checksum mismatch in
 * decryption, a regular input is read again from its start to add what is malformed in it.
 */
#include "files/file_messages.hpp"

#include <cerrno>
#include <memory>

#include "files/safe_output.hpp"
#include "format/cipher_text_check.h"
#include "korin_encrypt.h"
#include "korin_encrypt_safe.h"
#include "messages/result_messages.h"

namespace korin::files {

namespace {

// The system's reason for a failed write, with a hint where it helps.
std::string write_reason(int error) {
    if (error == 0) return "write failed";
    std::string text = system_reason(error);
#if defined(EFBIG) && !defined(_WIN32)
    if (error == EFBIG) text += " (the file-size limit of the process, ulimit -f)";
#endif
    return text;
}

}  // namespace

std::string cipher_text_fault_of_file(File::Handle input) {
    File file = File::borrow(input);
    // An input that cannot be rewound gives "", so the message merely lacks the detail.
    if (!file.rewind()) return {};
    korin_cipher_text_check check;
    korin_cipher_text_check_init(&check);
    constexpr std::size_t block_size = 64 * 1024;
    const std::unique_ptr<char[]> block(new char[block_size]);
    // A read that fails ends the check with what was read before it.
    for (;;) {
        const std::size_t got = file.read(block.get(), block_size);
        korin_cipher_text_check_add(&check, block.get(), got);
        // A block that is not full is the last: a file of exactly 65536 bytes needs a second read,
        // which gets 0 bytes.
        if (got < block_size) break;
    }
    korin_cipher_text_fault fault;
    if (korin_cipher_text_check_fault(&check, &fault) == KORIN_CIPHER_TEXT_WELL_FORMED) return {};
    char reason[KORIN_CIPHER_TEXT_REASON_SIZE];
    korin_describe_cipher_text_fault(&fault, 1, reason, sizeof reason);
    return reason;
}

std::string file_failure_message(std::int32_t code, bool decrypting, const FileFailureWords &words,
                                 int input_error, int output_error) {
    const char *found =
        korin_result_message(decrypting ? KORIN_SAFE_DECRYPT_FILE : KORIN_SAFE_ENCRYPT_FILE, code);
    // When found is null, the code has no text and its number is shown instead.
    const std::string meaning = found ? found : "unexpected result code " + std::to_string(code);
    switch (code) {
        case KORIN_FILE_INPUT_FAILED:
            return "cannot read the input " + words.input + ": " +
                   (input_error ? system_reason(input_error) : meaning);
        case KORIN_FILE_OUTPUT_FAILED:
            return "cannot write " + words.output + ": " + write_reason(output_error) + "; " +
                   words.output_left;
        case KORIN_FILE_KEY_TOO_SHORT:
            return meaning;
        case KORIN_FILE_CHECKSUM_MISMATCH:
            if (decrypting) {
                // The handle is used only for a regular input and must still be open here.
                const std::string fault =
                    words.input_is_file ? cipher_text_fault_of_file(words.input_handle) : "";
                return words.input + ": " + meaning + (fault.empty() ? "" : "; " + fault) + "; " +
                       words.output_left;
            }
            break;
        default:
            break;
    }
    return words.input + ": " + meaning;
}

}  // namespace korin::files
