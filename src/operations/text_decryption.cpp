// Text decryption and comparison of a NUL-terminated cipher text, and the
// strict decryption of one of known length that the SQL extensions use (in
// this file so that the decoding inlines into it).
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "format/ascii_case.hpp"
#include "operations/arguments.hpp"
#include "operations/operations.hpp"
#include "operations/result_codes.hpp"
#include "operations/strict_decryption.h"
#include "operations/text_decoding.hpp"
#include "platform/secure_wipe.hpp"

namespace korin {
namespace {

// Comparison decodes a run of this many fields at a time, on the stack.
constexpr std::size_t compare_run_fields = 4096;

// Moves the non-zero bytes of bytes[0 .. n) to its front, in order, and
// returns how many there are.
std::size_t drop_zero_bytes(std::uint8_t *bytes, std::size_t n) noexcept {
    auto *zero = static_cast<std::uint8_t *>(std::memchr(bytes, 0, n));
    if (zero == nullptr) return n;
    std::uint8_t *out = zero;
    for (const std::uint8_t *in = zero + 1; in != bytes + n; ++in) {
        if (*in != 0) *out++ = *in;
    }
    return static_cast<std::size_t>(out - bytes);
}

// Whether the six header characters at `text` are all digits.
bool header_digits(const char *text) noexcept {
    unsigned values = 0;
    for (std::size_t i = 0; i < header_length; ++i) values |= hex_digit_value(text[i]);
    return (values & 0xf0) == 0;
}

}  // namespace

std::int32_t decrypt_text(const char *cipher, char *output, const char *key) noexcept {
    std::size_t plain_length;
    bool non_digit = false;
    return decrypt_text_checked(cipher, bytes_of(key), output, plain_length, non_digit);
}

std::int32_t decrypt_text_checked(std::string_view text, std::span<const unsigned char> key_bytes,
                                  char *output, std::size_t &plain_length,
                                  bool &non_digit) noexcept {
    if (key_bytes.size() < min_key_length) return result::decryption_key_too_short;
    if (text.empty()) return result::cipher_text_empty;

    // The output holds one byte per data field and the NUL, so the fields are
    // decoded right into it; zero bytes cannot stay in a text and are dropped.
    const CipherHeader header = read_header(text);
    auto *out = reinterpret_cast<std::uint8_t *>(output);
    const std::size_t fields = text_field_count(text.size());
    std::size_t length = 0;
    // The buffer holds all fields, so the visitor sees them as one run.
    const std::uint8_t sum = decode_text_fields(
        text, header, key_bytes, {out, fields}, non_digit,
        [&](std::span<const std::uint8_t> bytes) { length = drop_zero_bytes(out, bytes.size()); });
    if (sum != header.checksum) {
        // What was decoded under a wrong key or from a damaged text is mostly
        // the plain text: none of it stays in the caller's buffer.
        secure_wipe(output, fields + 1);
        return result::checksum_mismatch;
    }
    output[length] = '\0';
    plain_length = length;
    return result::ok;
}

// Decodes and compares as it goes, a run at a time, so no decrypted text is
// ever stored and cipher texts of any length are accepted. A damaged cipher
// text is reported as such (-6) even where the texts also differ.
std::int32_t compare_text(const char *cipher, const char *plain, const char *key) noexcept {
    bool non_digit = false;
    return compare_text_checked(cipher, bytes_of(plain), bytes_of(key), non_digit);
}

std::int32_t compare_text_checked(std::string_view text, std::span<const unsigned char> plain,
                                  std::span<const unsigned char> key_bytes,
                                  bool &non_digit) noexcept {
    if (key_bytes.size() < min_key_length) return result::decryption_key_too_short;
    if (text.empty()) return result::cipher_text_empty;

    const CipherHeader header = read_header(text);
    std::span<const std::uint8_t> rest = plain;  // not yet matched
    bool equal = true;
    std::array<std::uint8_t, compare_run_fields> decoded;
    const std::uint8_t sum = decode_text_fields(
        text, header, key_bytes, decoded, non_digit, [&](std::span<const std::uint8_t> bytes) {
            if (!equal) return;
            if (std::memchr(bytes.data(), 0, bytes.size()) == nullptr) {
                equal = bytes.size() <= rest.size() &&
                        equal_ignoring_case(bytes.data(), rest.data(), bytes.size());
                if (equal) rest = rest.subspan(bytes.size());
                return;
            }
            for (const std::uint8_t byte : bytes) {  // zero bytes drop out of the text
                if (byte == 0) continue;
                equal = !rest.empty() && ascii_lower(rest.front()) == ascii_lower(byte);
                if (!equal) return;
                rest = rest.subspan(1);
            }
        });
    // The decoded text is a secret of the caller's; only what was filled is wiped.
    secure_wipe(decoded.data(), std::min(decoded.size(), text_field_count(text.size())));
    if (sum != header.checksum) return result::checksum_mismatch;
    return equal && rest.empty() ? result::ok : result::texts_differ;
}

}  // namespace korin

extern "C" {

korin_cipher_text_fault_kind korin_decrypt_strict(const char *cipher, size_t length,
                                                  const char *key, size_t key_length, char *output,
                                                  size_t *plain_length, int32_t *result,
                                                  korin_cipher_text_fault *fault) {
    // What the decoder does not see (the length, the header) and a short
    // key, which decrypts nothing and is reported only for a well-formed
    // text, take the full check first.
    if (length != 0 && (length < korin::header_length || length % 2 != 0 ||
                        key_length < korin::min_key_length || !korin::header_digits(cipher))) {
        const korin_cipher_text_fault_kind kind = korin_check_cipher_text(cipher, length, fault);
        if (kind != KORIN_CIPHER_TEXT_WELL_FORMED) {
            output[0] = '\0';
            return kind;
        }
    }
    bool non_digit = false;
    std::size_t plain = 0;
    const std::int32_t code = korin::decrypt_text_checked(
        std::string_view(cipher, length),
        {reinterpret_cast<const unsigned char *>(key), key_length}, output, plain, non_digit);
    if (non_digit) {
        korin::secure_wipe(output, korin::text_field_count(length) + 1);
        return korin_check_cipher_text(cipher, length, fault);
    }
    if (fault != nullptr) *fault = {KORIN_CIPHER_TEXT_WELL_FORMED, 0, 0};
    if (code == KORIN_OK) *plain_length = plain;
    *result = code;
    return KORIN_CIPHER_TEXT_WELL_FORMED;
}

}  // extern "C"
