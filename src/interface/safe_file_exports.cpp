// The file half of korin_encrypt_safe's C interface (korin_encrypt_safe.h):
// safe file operations by path (files/). Nothing escapes as an exception:
// what the work cannot allocate ends as a failure.
#include <cerrno>
#include <cstring>
#include <string>

#include "files/safe_file_operation.hpp"
#include "korin_encrypt.h"
#include "korin_encrypt_safe.h"
#include "messages/result_messages.h"

#define KORIN_SAFE_EXPORT extern "C" KORIN_SAFE_API

namespace {

// The length test comes first because memchr must not be given a null pointer, even for zero
// bytes; an absent argument of length 0 therefore passes.
bool holds_nul(const char *text, size_t length) {
    return length != 0 && std::memchr(text, 0, length) != nullptr;
}

// Copies `text` into `buffer` of `size` bytes, cut where it is too small.
void put_text(const char *text, size_t length, char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    // Keeps one byte for the NUL: a 12-byte text in a buffer of 8 is cut to 7 bytes. The cut
    // counts bytes, so it can fall inside a multi-byte character.
    if (length >= size) length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Shared body of both file exports. Arguments are refused here with a message from the table; once
// the work runs, the message and system error come from the `Fault` it fills. `system_error` and
// `message` may be null.
int32_t file_operation(bool decrypting, const char *input_path, size_t input_path_length,
                       const char *output_path, size_t output_path_length, const char *key,
                       size_t key_length, unsigned flags, int *system_error, char *message,
                       size_t message_size) noexcept {
    // Both outputs are reset before any check, so a refused argument leaves no error number from
    // an earlier call.
    if (system_error != nullptr) *system_error = 0;
    put_text("", 0, message, message_size);
    // The table gives NULL for an unknown pair and strlen cannot take that, so a code passed here
    // needs a row for both encrypt_file and decrypt_file.
    const auto refuse = [&](int32_t code) {
        const char *text = korin_result_message(
            decrypting ? KORIN_SAFE_DECRYPT_FILE : KORIN_SAFE_ENCRYPT_FILE, code);
        put_text(text, std::strlen(text), message, message_size);
        return code;
    };
    // System file calls end a path at its first NUL, so such a path would name a different file.
    // Paths are tested before the key, which decides the code when both are at fault.
    if (holds_nul(input_path, input_path_length) || holds_nul(output_path, output_path_length)) {
        return refuse(KORIN_SAFE_PATH_HOLDS_NUL);
    }
    if (holds_nul(key, key_length)) return refuse(KORIN_SAFE_HOLDS_NUL);
    try {
        korin::files::OutputRules rules;
        rules.force = (flags & KORIN_SAFE_FORCE) != 0;
        rules.derived = (flags & KORIN_SAFE_KEEP_EXISTING) != 0;
        korin::files::Fault fault;
        // The paths are copied by length and need no terminator. The key is only viewed, so the
        // caller's bytes must stay in place until the call returns.
        const int32_t code = korin::files::run_safe_file_operation(
            decrypting, std::string(input_path, input_path_length),
            std::string(output_path, output_path_length),
            {reinterpret_cast<const unsigned char *>(key), key_length}, rules, fault);
        if (system_error != nullptr) *system_error = fault.error;
        put_text(fault.message.data(), fault.message.size(), message, message_size);
        return code;
    } catch (...) {
        // This function is noexcept, so an exception leaving it would end the host process.
        // `fault` is out of scope here, hence the fixed ENOMEM and the table's message.
        if (system_error != nullptr) *system_error = ENOMEM;
        return refuse(KORIN_FILE_OUTPUT_FAILED);
    }
}

}  // namespace

KORIN_SAFE_EXPORT int32_t KORIN_SAFE_CALL korin_safe_encrypt_file(
    const char *input_path, size_t input_path_length, const char *output_path,
    size_t output_path_length, const char *key, size_t key_length, unsigned flags,
    int *system_error, char *message, size_t message_size) noexcept {
    return file_operation(false, input_path, input_path_length, output_path, output_path_length,
                          key, key_length, flags, system_error, message, message_size);
}

KORIN_SAFE_EXPORT int32_t KORIN_SAFE_CALL korin_safe_decrypt_file(
    const char *input_path, size_t input_path_length, const char *output_path,
    size_t output_path_length, const char *key, size_t key_length, unsigned flags,
    int *system_error, char *message, size_t message_size) noexcept {
    return file_operation(true, input_path, input_path_length, output_path, output_path_length, key,
                          key_length, flags, system_error, message, message_size);
}
