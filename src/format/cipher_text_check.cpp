/*
 * Finds the first fault of a cipher text, either over a whole text at once or over pieces added
 * one after another to a check state. Both routes boil the text down to the same facts, its
 * length, the first character that is not a digit and what follows it, and one shared function
 * turns these into a verdict. A state must be initialised before its first piece, and its fault
 * can be asked for after any piece. Separate helpers trim white space and put a fault into words.
 */
#include "format/cipher_text_check.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "format/cipher_header.hpp"
#include "format/hex_field.hpp"
#include "format/processor.hpp"
#include "korin_encrypt.h"

#if defined(KORIN_PROCESSOR_X86)
#include "x86/digit_scan_impl.hpp"
#endif

// Ties the literal digit count to the public size macro and to the C++ header layout, so that none
// can change alone.
static_assert(KORIN_CIPHER_TEXT_HEADER_DIGITS == KORIN_CIPHER_TEXT_SIZE(0) - 1);
static_assert(KORIN_CIPHER_TEXT_HEADER_DIGITS == korin::header_length);

namespace {

bool is_hex_digit(unsigned char c) noexcept {
    return korin::hex_digit_table[c] != korin::not_a_digit;
}

// The length of the run of hexadecimal digits that starts `text`.
size_t digits_at_start(const char *text, size_t length) noexcept {
#if defined(KORIN_VECTOR_AVX2)
    if (length >= 32 && korin::avx2_available()) return korin::avx2::digits_at_start(text, length);
#endif
    size_t i = 0;
#if defined(KORIN_VECTOR_SSE2)
    if (length >= 16) {
        // 16 characters a step, and the last 16 (overlapping digits already
        // seen) for the rest.
        size_t place;
        for (; i + 16 <= length; i += 16) {
            if (korin::sse2::first_non_digit(text, i, place)) return place;
        }
        // With 40 characters the loop covers 0 to 31 and this step loads 24 to 39; since 24 to 31
        // are known digits, a hit can only lie in the unread part. A length divisible by 16 skips
        // it.
        if (i < length && korin::sse2::first_non_digit(text, length - 16, place)) return place;
        return length;
    }
#endif
    while (i < length && is_hex_digit(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

// Spelled out rather than left to isspace, whose answer depends on the locale.
bool is_white(char c) noexcept {
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '\v':
        case '\f':
            return true;
        default:
            return false;
    }
}

// The fault of a text of `length` characters whose first character that is
// not a digit is `other` at `first_other` (0: none), followed by `rest`
// more characters of which `after` is the first.
korin_cipher_text_fault fault_of(std::uint64_t length, std::uint64_t first_other,
                                 unsigned char other, std::uint64_t rest, int after) noexcept {
    // Tested before the length, so "12\n" is reported for its line end and not for being short. A
    // lone "\r" or a double "\n" at the end counts as not hexadecimal.
    if (first_other != 0) {
        // A line end at the very end is told from anything else after the fault.
        const bool line_end =
            (rest == 0 && other == '\n') || (rest == 1 && other == '\r' && after == '\n');
        return {line_end ? KORIN_CIPHER_TEXT_TRAILING_LINE_END : KORIN_CIPHER_TEXT_NOT_HEXADECIMAL,
                first_other, other};
    }
    // Comes before the parity test: five digits are too short, not odd. An empty text ends up here
    // too.
    if (length < KORIN_CIPHER_TEXT_HEADER_DIGITS) {
        return {KORIN_CIPHER_TEXT_SHORTER_THAN_HEADER, 0, 0};
    }
    if (length % 2 != 0) return {KORIN_CIPHER_TEXT_ODD_LENGTH, 0, 0};
    return {KORIN_CIPHER_TEXT_WELL_FORMED, 0, 0};
}

}  // namespace

extern "C" {

// All zero is the valid start: positions count from 1, so a first_other of 0 means that no fault
// was seen.
void korin_cipher_text_check_init(korin_cipher_text_check *check) {
    std::memset(check, 0, sizeof *check);
}

void korin_cipher_text_check_add(korin_cipher_text_check *check, const char *piece, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(piece[i]);
        // Counted before use, which makes positions start at 1, and counted on past a fault,
        // because the check later derives the number of following characters from it.
        ++check->length;
        if (check->length <= KORIN_CIPHER_TEXT_HEADER_DIGITS) {
            check->header[check->length - 1] = static_cast<char>(c);
        }
        if (check->first_other != 0) {
            if (check->tail_length < sizeof check->tail) check->tail[check->tail_length++] = c;
            continue;
        }
        if (!is_hex_digit(c)) {
            check->first_other = check->length;
            check->other_character = c;
        }
    }
}

korin_cipher_text_fault_kind korin_cipher_text_check_fault(const korin_cipher_text_check *check,
                                                           korin_cipher_text_fault *fault) {
    // For "abc\r\n" the length is 5 and first_other is 4, so rest is 1 and the tail starts with
    // "\n": a trailing line end, however the pieces were split.
    const std::uint64_t rest = check->first_other == 0 ? 0 : check->length - check->first_other;
    const korin_cipher_text_fault found =
        fault_of(check->length, check->first_other, check->other_character, rest,
                 check->tail_length != 0 ? check->tail[0] : -1);
    if (fault != nullptr) *fault = found;
    return found.kind;
}

// `index` must be 0 to 2. Index 1 reads header[2] and header[3]; the digits "a3" give 10 * 16 + 3
// = 163.
unsigned korin_cipher_text_check_header_field(const korin_cipher_text_check *check, int index) {
    return korin::hex_digit_value(check->header[2 * index]) * 16u +
           korin::hex_digit_value(check->header[2 * index + 1]);
}

korin_cipher_text_fault_kind korin_check_cipher_text(const char *text, size_t length,
                                                     korin_cipher_text_fault *fault) {
    const size_t i = digits_at_start(text, length);
    // The scan's index counts from 0, the fault's position from 1. The -1 stands for no following
    // character, as it equals no byte value.
    const korin_cipher_text_fault found =
        i == length ? fault_of(length, 0, 0, 0, -1)
                    : fault_of(length, i + 1, static_cast<unsigned char>(text[i]), length - i - 1,
                               i + 1 < length ? static_cast<unsigned char>(text[i + 1]) : -1);
    if (fault != nullptr) *fault = found;
    return found.kind;
}

void korin_trim_white_space(const char *text, size_t length, size_t *start,
                            size_t *trimmed_length) {
    size_t first = 0;
    while (first < length && is_white(text[first])) ++first;
    // Stopping at `first` keeps an all-white text from being passed twice and gives it length 0.
    // For "  ab\n", first is 2 and end is 4.
    size_t end = length;
    while (end > first && is_white(text[end - 1])) --end;
    *start = end == first ? 0 : first;
    *trimmed_length = end - first;
}

size_t korin_describe_cipher_text_fault(const korin_cipher_text_fault *fault, int file,
                                        char *buffer, size_t size) {
    // Stays null only for a character that is not a digit, whose wording needs the position and
    // the character.
    const char *reason = nullptr;
    switch (fault->kind) {
        case KORIN_CIPHER_TEXT_WELL_FORMED:
            reason = "a well-formed cipher text";
            break;
        case KORIN_CIPHER_TEXT_TRAILING_LINE_END:
            reason = file ? "the file ends with a line end, which a cipher-text file never holds"
                          : "it ends with a line end";
            break;
        case KORIN_CIPHER_TEXT_SHORTER_THAN_HEADER:
            reason = "it is shorter than six characters";
            break;
        case KORIN_CIPHER_TEXT_ODD_LENGTH:
            reason = "it has an odd number of characters";
            break;
        case KORIN_CIPHER_TEXT_NOT_HEXADECIMAL:
            break;
    }
    // With size 0 the text goes to this local byte, so `buffer` is not written and the full length
    // is still returned.
    char empty[1];
    if (size == 0) buffer = empty, size = 1;
    int written;
    if (reason != nullptr) {
        written = std::snprintf(buffer, size, "%s", reason);
    } else {
        const unsigned char c = fault->character;
        // Only visible ASCII is quoted as itself; a space, control character or byte from 0x7f up
        // is shown as its value, such as 0x20.
        if (c > ' ' && c < 0x7f) {
            written = std::snprintf(buffer, size,
                                    "character %" PRIu64 " ('%c') is not a hexadecimal digit",
                                    fault->position, static_cast<char>(c));
        } else {
            written = std::snprintf(
                buffer, size, "character %" PRIu64 " (byte 0x%02x) is not a hexadecimal digit",
                fault->position, static_cast<unsigned>(c));
        }
    }
    // snprintf returns the uncut length without the NUL, so a result of `size` or more tells the
    // caller that the reason was cut.
    return written < 0 ? 0 : static_cast<size_t>(written);
}

}  // extern "C"
