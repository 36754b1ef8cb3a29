/*
 * Encrypts or decrypts one file into another and commits the output only after the whole work
 * succeeded. The input is opened first, because SafeOutput needs its identity to tell whether the
 * output is the same file. The work borrows both handles, so input_file and place must outlive it.
 * A failure before the commit returns with place uncommitted, and its destructor removes what was
 * made.
 */
#include "files/safe_file_operation.hpp"

#include <utility>

#include "files/file_messages.hpp"
#include "files/input_file.hpp"
#include "operations/arguments.hpp"
#include "operations/opened_files.hpp"
#include "operations/operations.hpp"
#include "platform/clock.hpp"

namespace korin::files {

std::int32_t run_safe_file_operation(bool decrypting, const std::string &input,
                                     const std::string &output, std::span<const unsigned char> key,
                                     const OutputRules &rules, Fault &fault) {
    File input_file;
    if ((fault = open_input(input, input_file))) return fault.code;
    const FileIdentity input_identity = identity_of(input_file.handle());
    const bool input_is_file = input_file.is_regular();
    SafeOutput place;
    OutputRules output_rules = rules;
    output_rules.decrypting = decrypting;
    if ((fault = place.open(output, input_identity, output_rules))) return fault.code;

    const FileFailureWords words{quoted(input), "the output " + place.shown(),
                                 place.left_after_failure(), input_is_file, input_file.handle()};
    // A short key leaves the output as it was.
    if (key.size() < min_key_length) {
        fault = {KORIN_FILE_KEY_TOO_SHORT, 0,
                 file_failure_message(KORIN_FILE_KEY_TOO_SHORT, decrypting, words, 0, 0)};
        return fault.code;
    }
    // The input stays open here too, so that a checksum mismatch can name the
    // file's first fault.
    OpenedFiles files(File::borrow(input_file.handle()), File::borrow(place.handle()), key);
    std::int32_t code = files.opening_result();
    if (code == 0) {
        code = decrypting ? decrypt_open_files(files) : encrypt_open_files(files, clock_seconds());
    }
    if (code != 0) {
        // The error number comes from the side the code names; other codes, such as a checksum
        // mismatch, carry 0.
        fault = {code,
                 code == KORIN_FILE_INPUT_FAILED    ? files.input().error()
                 : code == KORIN_FILE_OUTPUT_FAILED ? files.output().error()
                                                    : 0,
                 file_failure_message(code, decrypting, words, files.input().error(),
                                      files.output().error())};
        return code;
    }
    // Passing false says that nothing has synced the output yet, so commit flushes a file to the
    // disk itself.
    if ((fault = place.commit(false))) return fault.code;
    // After success fault may still hold a message, so a caller must go by the code.
    fault = {0, 0, place.note()};
    return 0;
}

}  // namespace korin::files
