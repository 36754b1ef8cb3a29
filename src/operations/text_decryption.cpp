// Text decryption and comparison of a NUL-terminated cipher text.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "operations/operations.hpp"
#include "operations/result_codes.hpp"
#include "operations/text_decoding.hpp"
#include "platform/secure_wipe.hpp"
#include "x86/vector_isa.hpp"

namespace korin {
namespace {

std::span<const unsigned char> as_bytes(const char *text) noexcept {
    return {reinterpret_cast<const unsigned char *>(text), std::strlen(text)};
}

constexpr std::uint8_t ascii_lower(std::uint8_t c) noexcept {
    return static_cast<std::uint8_t>(c + (static_cast<std::uint8_t>(c - 'A') < 26 ? 'a' - 'A' : 0));
}

#if defined(KORIN_VECTOR_SSE2)
// ascii_lower of 16 bytes: 0x20 is added where c - 'A' is below 26, tested
// as a signed compare after a bias that moves 'A' to -128.
inline __m128i ascii_lower(__m128i c) noexcept {
    const __m128i upper =
        _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(0x80 - 'A')), _mm_set1_epi8(-128 + 26));
    return _mm_add_epi8(c, _mm_and_si128(upper, _mm_set1_epi8('a' - 'A')));
}
#endif

// Whether a[0 .. n) and b[0 .. n) are equal but for the case of ASCII
// letters.
bool equal_ignoring_case(const std::uint8_t *a, const std::uint8_t *b, std::size_t n) noexcept {
    std::size_t k = 0;
#if defined(KORIN_VECTOR_SSE2)
    for (; k + 16 <= n; k += 16) {
        const __m128i first =
            ascii_lower(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + k)));
        const __m128i second =
            ascii_lower(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + k)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(first, second)) != 0xffff) return false;
    }
#endif
    for (; k < n; ++k) {
        if (ascii_lower(a[k]) != ascii_lower(b[k])) return false;
    }
    return true;
}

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

}  // namespace

std::int32_t decrypt_text(const char *cipher, char *output, const char *key) noexcept {
    const auto key_bytes = as_bytes(key);
    if (key_bytes.size() < 5) return result::decryption_key_too_short;
    const std::string_view text(cipher);
    if (text.empty()) return result::cipher_text_empty;

    // The output holds one byte per data field and the NUL, so the fields are
    // decoded right into it; zero bytes cannot stay in a text and are dropped.
    const CipherHeader header = read_header(text);
    auto *out = reinterpret_cast<std::uint8_t *>(output);
    const std::size_t fields = text_field_count(text.size());
    std::size_t length = 0;
    // The buffer holds all fields, so the visitor sees them as one run.
    const std::uint8_t sum = decode_text_fields(
        text, header, key_bytes, {out, fields},
        [&](std::span<const std::uint8_t> bytes) { length = drop_zero_bytes(out, bytes.size()); });
    if (sum != header.checksum) {
        output[0] = '\0';
        return result::checksum_mismatch;
    }
    output[length] = '\0';
    return result::ok;
}

// Decodes and compares as it goes, a run at a time, so no decrypted text is
// ever stored and cipher texts of any length are accepted. A damaged cipher
// text is reported as such (-6) even where the texts also differ.
std::int32_t compare_text(const char *cipher, const char *plain, const char *key) noexcept {
    const auto key_bytes = as_bytes(key);
    if (key_bytes.size() < 5) return result::decryption_key_too_short;
    const std::string_view text(cipher);
    if (text.empty()) return result::cipher_text_empty;

    const CipherHeader header = read_header(text);
    std::span<const std::uint8_t> rest = as_bytes(plain);  // not yet matched
    bool equal = true;
    std::array<std::uint8_t, 4096> decoded;  // one run of decoded bytes
    const std::uint8_t sum = decode_text_fields(
        text, header, key_bytes, decoded, [&](std::span<const std::uint8_t> bytes) {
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
