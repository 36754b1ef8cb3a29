// The text half of korin_encrypt_safe's C interface (korin_encrypt_safe.h):
// arguments checked and refused here, the work in the core's operations.
// Nothing here allocates or throws, so a host that takes only these (the SQL
// extensions) carries no C++ runtime for them.
#include <cstring>
#include <span>
#include <string_view>

#include "format/cipher_text_check.h"
#include "korin_encrypt.h"
#include "korin_encrypt_safe.h"
#include "messages/result_messages.h"
#include "operations/operations.hpp"
#include "operations/strict_decryption.h"
#include "platform/clock.hpp"

// C linkage leaves the exported names unmangled, so that hosts written in C can find them.
#define KORIN_SAFE_EXPORT extern "C" KORIN_SAFE_API

namespace {

constexpr char version_text[] = "1.0.0";

// Only a view: the caller's bytes are neither copied nor owned.
std::span<const unsigned char> bytes(const char *text, size_t length) {
    return {reinterpret_cast<const unsigned char *>(text), length};
}

bool holds_nul(const char *text, size_t length) {
    return length != 0 && std::memchr(text, 0, length) != nullptr;
}

// Makes the buffer an empty string by setting its first byte; the bytes after it keep their
// values. A null or zero-sized buffer is skipped.
void clear(char *buffer, size_t size) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
}

// The result points into the caller's text and is not NUL-terminated, so its size must travel with
// it.
std::string_view trimmed(const char *text, size_t length) {
    size_t start = 0;
    size_t kept = 0;
    korin_trim_white_space(text, length, &start, &kept);
    return {text + start, kept};
}

// Returns KORIN_OK for a well-formed text and the refusal code otherwise, so callers can return
// its result directly. `reason` is written only on a fault, which is why the exports clear it
// beforehand.
int32_t not_a_cipher_text(std::string_view text, char *reason, size_t reason_size) {
    korin_cipher_text_fault fault;
    if (korin_check_cipher_text(text.data(), text.size(), &fault) ==
        KORIN_CIPHER_TEXT_WELL_FORMED) {
        return KORIN_OK;
    }
    if (reason != nullptr && reason_size != 0) {
        korin_describe_cipher_text_fault(&fault, 0, reason, reason_size);
    }
    return KORIN_SAFE_NOT_A_CIPHER_TEXT;
}

// A fault that the decoder does not see: the length and the header.
bool shape_faulty(std::string_view text) {
    // The size test must stay first: it ensures that the header digits exist before they are read.
    // An odd length is faulty because each byte takes two digits. No fault record is requested,
    // since only the verdict matters here.
    return !text.empty() &&
           (text.size() < KORIN_CIPHER_TEXT_HEADER_DIGITS || text.size() % 2 != 0 ||
            korin_check_cipher_text(text.data(), KORIN_CIPHER_TEXT_HEADER_DIGITS, nullptr) !=
                KORIN_CIPHER_TEXT_WELL_FORMED);
}

}  // namespace

KORIN_SAFE_EXPORT const char *KORIN_SAFE_CALL korin_safe_version(void) noexcept {
    return version_text;
}

KORIN_SAFE_EXPORT const char *KORIN_SAFE_CALL korin_safe_result_message(int operation,
                                                                        int32_t code) noexcept {
    return korin_result_message(operation, code);
}

KORIN_SAFE_EXPORT const char *KORIN_SAFE_CALL korin_safe_operation_name(int operation) noexcept {
    return korin_operation_name(operation);
}

KORIN_SAFE_EXPORT int32_t KORIN_SAFE_CALL korin_safe_check_cipher_text(
    const char *text, size_t length, char *reason, size_t reason_size) noexcept {
    clear(reason, reason_size);
    return not_a_cipher_text(trimmed(text, length), reason, reason_size);
}

KORIN_SAFE_EXPORT int32_t KORIN_SAFE_CALL korin_safe_encrypt(const char *plain, size_t plain_length,
                                                             const char *key, size_t key_length,
                                                             char *output, size_t output_size,
                                                             size_t *cipher_length) noexcept {
    // A NUL would end the key or text early for the entry points that take NUL-terminated strings,
    // so it is refused here.
    if (holds_nul(plain, plain_length) || holds_nul(key, key_length)) return KORIN_SAFE_HOLDS_NUL;
    // An empty plain text or short key skips the size test, so the operation reports that fault
    // instead of a small buffer. The first comparison keeps 2 * n + 7 (header, digits and NUL)
    // from wrapping around in size_t.
    if (plain_length != 0 && key_length >= KORIN_MIN_KEY_LENGTH &&
        (plain_length > (SIZE_MAX - 7) / 2 ||
         output_size < KORIN_SAFE_CIPHER_TEXT_SIZE(plain_length))) {
        return KORIN_SAFE_OUTPUT_TOO_SMALL;
    }
    const int32_t code = korin::encrypt_bytes(bytes(plain, plain_length), output,
                                              bytes(key, key_length), korin::clock_seconds());
    // Six header digits and two per byte, the NUL not counted: 3 plain bytes give 12 characters.
    if (code == KORIN_OK && cipher_length != nullptr) *cipher_length = 6 + 2 * plain_length;
    return code;
}

KORIN_SAFE_EXPORT int32_t KORIN_SAFE_CALL korin_safe_decrypt(const char *cipher,
                                                             size_t cipher_length, const char *key,
                                                             size_t key_length, unsigned flags,
                                                             char *output, size_t output_size,
                                                             size_t *plain_length, char *reason,
                                                             size_t reason_size) noexcept {
    clear(reason, reason_size);
    // Happens before `cipher` and `key` are read, so `output` must not overlap either of them.
    clear(output, output_size);
    if (holds_nul(key, key_length)) return KORIN_SAFE_HOLDS_NUL;
    // Trimmed before the size test, so surrounding white space does not raise the output size
    // asked for.
    const std::string_view text = trimmed(cipher, cipher_length);
    const bool lenient = (flags & KORIN_SAFE_LENIENT) != 0;
    // Only lenient mode reports a NUL under its own code; strict mode leaves it to the cipher text
    // check.
    if (lenient && holds_nul(text.data(), text.size())) return KORIN_SAFE_HOLDS_NUL;
    // In strict mode a malformed text outranks a small buffer: a host is not told to enlarge its
    // buffer for a text that would be refused anyway.
    if (output_size < KORIN_SAFE_PLAIN_TEXT_SIZE(text.size())) {
        if (!lenient && not_a_cipher_text(text, reason, reason_size) != KORIN_OK) {
            return KORIN_SAFE_NOT_A_CIPHER_TEXT;
        }
        return KORIN_SAFE_OUTPUT_TOO_SMALL;
    }
    size_t length = 0;
    int32_t code;
    if (lenient) {
        bool non_digit = false;
        code = korin::decrypt_text_checked(text, bytes(key, key_length), output, length, non_digit);
    } else {
        korin_cipher_text_fault fault;
        // Two results come back: the return value judges the form of the text, `code` the
        // decryption. `code` has no initial value, so it is read only once the form is found good.
        if (korin_decrypt_strict(text.data(), text.size(), key, key_length, output, &length, &code,
                                 &fault) != KORIN_CIPHER_TEXT_WELL_FORMED) {
            if (reason != nullptr && reason_size != 0) {
                korin_describe_cipher_text_fault(&fault, 0, reason, reason_size);
            }
            return KORIN_SAFE_NOT_A_CIPHER_TEXT;
        }
    }
    if (code != KORIN_OK) {
        // Decoding may have written to `output` before the failure showed, so it is made an empty
        // string again. `plain_length` is left untouched on this path.
        clear(output, output_size);
        return code;
    }
    if (plain_length != nullptr) *plain_length = length;
    return KORIN_OK;
}

KORIN_SAFE_EXPORT int32_t KORIN_SAFE_CALL korin_safe_compare(
    const char *cipher, size_t cipher_length, const char *plain, size_t plain_length,
    const char *key, size_t key_length, unsigned flags, char *reason, size_t reason_size) noexcept {
    clear(reason, reason_size);
    if (holds_nul(key, key_length) || holds_nul(plain, plain_length)) return KORIN_SAFE_HOLDS_NUL;
    const std::string_view text = trimmed(cipher, cipher_length);
    const bool lenient = (flags & KORIN_SAFE_LENIENT) != 0;
    if (lenient && holds_nul(text.data(), text.size())) return KORIN_SAFE_HOLDS_NUL;
    // As decryption reports it: a malformed text before a short key, an
    // empty one after it.
    if (!lenient && !text.empty() && (shape_faulty(text) || key_length < KORIN_MIN_KEY_LENGTH) &&
        not_a_cipher_text(text, reason, reason_size) != KORIN_OK) {
        return KORIN_SAFE_NOT_A_CIPHER_TEXT;
    }
    // With a good shape and a long enough key, the text was not checked digit by digit above. The
    // comparison notes a non-digit as it decodes, and only then does the full check run, to
    // describe the fault.
    bool non_digit = false;
    const int32_t code = korin::compare_text_checked(text, bytes(plain, plain_length),
                                                     bytes(key, key_length), non_digit);
    if (!lenient && non_digit) return not_a_cipher_text(text, reason, reason_size);
    return code;
}
