#include "cipher_text_check.hpp"

#include <cstdio>

namespace korin::cli {

namespace {

constexpr std::size_t header_digits = 6;

bool is_hex_digit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

}  // namespace

void CipherTextCheck::add(std::string_view piece) noexcept {
    for (const char c : piece) {
        ++length_;
        const auto byte = static_cast<unsigned char>(c);
        if (length_ <= header_digits) header_[length_ - 1] = c;
        if (first_other_ != 0) {
            // Tell a line end at the very end from anything else after the fault.
            if (tail_.size() < 2) tail_.push_back(c);
            continue;
        }
        if (!is_hex_digit(byte)) {
            first_other_ = length_;
            other_character_ = byte;
        }
    }
}

CipherTextFault CipherTextCheck::fault() const noexcept {
    if (first_other_ != 0) {
        const std::uint64_t rest = length_ - first_other_ + 1;
        const bool line_end = (rest == 1 && other_character_ == '\n') ||
                              (rest == 2 && other_character_ == '\r' && tail_ == "\n");
        if (line_end) return {CipherTextFault::trailing_line_end, first_other_, other_character_};
        return {CipherTextFault::not_hexadecimal, first_other_, other_character_};
    }
    if (length_ < header_digits) return {CipherTextFault::shorter_than_header, 0, 0};
    if (length_ % 2 != 0) return {CipherTextFault::odd_length, 0, 0};
    return {};
}

unsigned CipherTextCheck::header_field(int index) const noexcept {
    return digit_value(header_[2 * index]) * 16 + digit_value(header_[2 * index + 1]);
}

CipherTextFault check_cipher_text(std::string_view text) {
    CipherTextCheck check;
    check.add(text);
    return check.fault();
}

std::string describe(const CipherTextFault &fault, bool file) {
    switch (fault.kind) {
        case CipherTextFault::none:
            return "a well-formed cipher text";
        case CipherTextFault::trailing_line_end:
            return file ? "the file ends with a line end, which a cipher-text file never holds"
                        : "it ends with a line end";
        case CipherTextFault::shorter_than_header:
            return "it is shorter than six characters";
        case CipherTextFault::odd_length:
            return "it has an odd number of characters";
        case CipherTextFault::not_hexadecimal: {
            char shown[16];
            const unsigned char c = fault.character;
            if (c > ' ' && c < 0x7f) {
                std::snprintf(shown, sizeof shown, "'%c'", c);
            } else {
                std::snprintf(shown, sizeof shown, "byte 0x%02x", c);
            }
            return "character " + std::to_string(fault.position) + " (" + shown +
                   ") is not a hexadecimal digit";
        }
    }
    return {};
}

std::string_view trim_white_space(std::string_view text) {
    constexpr std::string_view white = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(white);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(white) - first + 1);
}

}  // namespace korin::cli
