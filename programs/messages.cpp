#include "messages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cipher_text_check.hpp"

namespace korin::cli {

namespace {

using korin::operation;

// The first fault of the file at `path` as a cipher-text file, if any.
std::string fault_of_file(const std::string &path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return {};
    CipherTextCheck check;
    char block[64 * 1024];
    for (ssize_t got; (got = read(file, block, sizeof block)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        check.add({block, static_cast<std::size_t>(got)});
    }
    close(file);
    const CipherTextFault fault = check.fault();
    return fault.kind == CipherTextFault::none ? std::string() : describe(fault, true);
}

// What became of the output after a failure.
std::string output_left(const Output &output) {
    if (output.temporary && !output.to_standard_output) {
        return output.shown + (output.replaces ? " is unchanged" : " was not created");
    }
    if (output.to_standard_output) return "nothing was written to standard output";
    return "what reached " + output.shown + " is incomplete";
}

}  // namespace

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

Failure file_failure(const korin::error &error, const Input &input, const Output &output) {
    const std::string meaning = error.code().message();
    switch (error.result()) {
        case KORIN_FILE_INPUT_FAILED:
            return {exit_input, input.shown + ": " + meaning};
        case KORIN_FILE_OUTPUT_FAILED:
            return {exit_output,
                    output.shown + ": " + meaning + " (is the disk full?); " + output_left(output)};
        case KORIN_FILE_KEY_TOO_SHORT:
            return {exit_key, meaning};
        case KORIN_FILE_CHECKSUM_MISMATCH:
            if (error.op() == operation::decrypt_file) {
                const std::string fault = input.regular ? fault_of_file(input.library_path) : "";
                return {exit_checksum, input.shown + ": " + meaning +
                                           (fault.empty() ? "" : "; " + fault) + "; " +
                                           output_left(output)};
            }
            break;
        case korin::path_nul:
            return {exit_usage, meaning};
        default:
            break;
    }
    return {exit_unexpected, error.what()};
}

}  // namespace korin::cli
