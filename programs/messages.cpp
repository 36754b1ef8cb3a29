/*
 * Maps the library's result codes to the program's Failure, a pair of exit status and message.
 * Texts and files have separate functions because their codes differ; in both, a code without a
 * status of its own ends as exit_unexpected.
 */
#include "messages.hpp"

#include <string>

#include "files/file_messages.hpp"

namespace korin::cli {

using korin::operation;

std::string describe(const korin_cipher_text_fault &fault, bool file) {
    char reason[KORIN_CIPHER_TEXT_REASON_SIZE];
    korin_describe_cipher_text_fault(&fault, file, reason, sizeof reason);
    return reason;
}

Failure text_failure(const korin::error &error) {
    const std::string meaning = error.code().message();
    const int code = error.result();
    // Encryption and decryption have their own sets of codes, so the operation must be known
    // before a code is compared. Whatever is not encrypt is read as decryption.
    const bool decrypting = error.op() != operation::encrypt;
    if (code == korin::embedded_nul) {
        return {exit_input, meaning + ", which a text cannot carry (encrypt-file takes any bytes)"};
    }
    if (decrypting ? code == KORIN_DECRYPT_KEY_TOO_SHORT : code == KORIN_ENCRYPT_KEY_TOO_SHORT) {
        return {exit_key, meaning};
    }
    if (decrypting ? code == KORIN_DECRYPT_CIPHER_EMPTY : code == KORIN_ENCRYPT_PLAIN_EMPTY) {
        return {exit_input, meaning};
    }
    if (decrypting && code == KORIN_DECRYPT_CHECKSUM_MISMATCH) return {exit_checksum, meaning};
    return {exit_unexpected, error.what()};
}

Failure file_failure(std::int32_t code, korin::operation op, const InputFile &input,
                     const OutputFile &output, int input_error, int output_error) {
    const bool decrypting = op == operation::decrypt_file;
    const korin::files::FileFailureWords words{
        input.shown, (output.shown() == "standard output" ? "to " : "the output ") + output.shown(),
        output.left_after_failure(), input.regular(), input.descriptor};
    // Built before the switch, since each status carries the same message.
    const std::string message =
        korin::files::file_failure_message(code, decrypting, words, input_error, output_error);
    switch (code) {
        case KORIN_FILE_INPUT_FAILED:
            return {exit_input, message};
        case KORIN_FILE_OUTPUT_FAILED:
            return {exit_output, message};
        case KORIN_FILE_KEY_TOO_SHORT:
            return {exit_key, message};
        case KORIN_FILE_CHECKSUM_MISMATCH:
            // A checksum mismatch gets its own status only when decrypting; for another operation
            // it leaves the switch and counts as unexpected.
            if (decrypting) return {exit_checksum, message};
            break;
        default:
            break;
    }
    return {exit_unexpected, message};
}

}  // namespace korin::cli
