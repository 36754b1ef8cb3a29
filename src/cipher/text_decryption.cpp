// Text decryption and comparison of a NUL-terminated cipher text.
#include <cstring>
#include <span>
#include <string_view>

#include "operations.hpp"
#include "result_codes.hpp"
#include "text_decoding.hpp"

namespace korin {
namespace {

std::span<const unsigned char> as_bytes(const char *text) noexcept {
    return {reinterpret_cast<const unsigned char *>(text), std::strlen(text)};
}

constexpr unsigned char ascii_lower(unsigned char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

std::int32_t decrypt_text(const char *cipher, char *output, const char *key) noexcept {
    const auto key_bytes = as_bytes(key);
    if (key_bytes.size() < 5) return result::decryption_key_too_short;
    const std::string_view text(cipher);
    if (text.empty()) return result::cipher_text_empty;

    const CipherHeader header = read_header(text);
    char *out = output;
    const std::uint8_t sum = decode_text_fields(text, header, key_bytes, [&out](std::uint8_t byte) {
        if (byte != 0) *out++ = static_cast<char>(byte);  // zero bytes cannot stay in a text
    });
    if (sum != header.checksum) {
        output[0] = '\0';
        return result::checksum_mismatch;
    }
    *out = '\0';
    return result::ok;
}

// Decodes and compares as it goes, so no decrypted text is ever stored and
// cipher texts of any length are accepted. A damaged cipher text is reported
// as such (-6) even where the texts also differ.
std::int32_t compare_text(const char *cipher, const char *plain, const char *key) noexcept {
    const auto key_bytes = as_bytes(key);
    if (key_bytes.size() < 5) return result::decryption_key_too_short;
    const std::string_view text(cipher);
    if (text.empty()) return result::cipher_text_empty;

    const CipherHeader header = read_header(text);
    const auto *next = reinterpret_cast<const unsigned char *>(plain);
    bool equal = true;
    const std::uint8_t sum = decode_text_fields(text, header, key_bytes, [&](std::uint8_t byte) {
        if (byte == 0 || !equal) return;
        // The plain text's NUL never equals a non-zero byte, so a shorter
        // plain text stops here without being read past its end.
        equal = ascii_lower(*next) == ascii_lower(byte);
        ++next;
    });
    if (sum != header.checksum) return result::checksum_mismatch;
    return equal && *next == '\0' ? result::ok : result::texts_differ;
}

}  // namespace korin
