#include "messages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "read_all.hpp"

namespace korin::cli {

namespace {

using korin::operation;

// The first fault of the file read through `descriptor` as a cipher-text
// file, if any; it is read again from its start.
std::string fault_of_file(int descriptor) {
    if (lseek(descriptor, 0, SEEK_SET) != 0) return {};
    korin_cipher_text_check check;
    korin_cipher_text_check_init(&check);
    // A read that fails ends the check with what was read before it.
    read_all(descriptor, [&check](const char *block, std::size_t got) {
        korin_cipher_text_check_add(&check, block, got);
        return 0;
    });
    korin_cipher_text_fault fault;
    return korin_cipher_text_check_fault(&check, &fault) == KORIN_CIPHER_TEXT_WELL_FORMED
               ? std::string()
               : describe(fault, true);
}

// The system's reason for a failed write, with a hint where it helps.
std::string write_reason(int error) {
    if (error == 0) return "write failed";
    std::string text = std::strerror(error);
    if (error == EFBIG) text += " (the file-size limit of the process, ulimit -f)";
    return text;
}

}  // namespace

std::string describe(const korin_cipher_text_fault &fault, bool file) {
    char reason[KORIN_CIPHER_TEXT_REASON_SIZE];
    korin_describe_cipher_text_fault(&fault, file, reason, sizeof reason);
    return reason;
}

Failure text_failure(const korin::error &error) {
    const std::string meaning = error.code().message();
    const int code = error.result();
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
    const std::string meaning = korin::category(op).message(code);
    switch (code) {
        case KORIN_FILE_INPUT_FAILED:
            return {exit_input, "cannot read the input " + input.shown + ": " +
                                    (input_error ? std::strerror(input_error) : meaning.c_str())};
        case KORIN_FILE_OUTPUT_FAILED:
            return {exit_output,
                    "cannot write " +
                        (output.shown() == "standard output" ? std::string("to ") : "the output ") +
                        output.shown() + ": " + write_reason(output_error) + "; " +
                        output.left_after_failure()};
        case KORIN_FILE_KEY_TOO_SHORT:
            return {exit_key, meaning};
        case KORIN_FILE_CHECKSUM_MISMATCH:
            if (op == operation::decrypt_file) {
                const std::string fault = input.regular() ? fault_of_file(input.descriptor) : "";
                return {exit_checksum, input.shown + ": " + meaning +
                                           (fault.empty() ? "" : "; " + fault) + "; " +
                                           output.left_after_failure()};
            }
            break;
        default:
            break;
    }
    return {exit_unexpected, input.shown + ": " + meaning};
}

}  // namespace korin::cli
