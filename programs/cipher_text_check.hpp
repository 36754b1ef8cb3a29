// Whether a text or file is a well-formed cipher text (six header digits,
// then two digits per byte, nothing else), and its first fault if not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korin::cli {

struct CipherTextFault {
    enum Kind { none, not_hexadecimal, trailing_line_end, shorter_than_header, odd_length };
    Kind kind = none;
    std::uint64_t position = 0;  // of the character that is not a digit, from 1
    unsigned char character = 0;
};

// Reads a cipher text in pieces; the fault and the header come at the end.
class CipherTextCheck {
public:
    void add(std::string_view piece) noexcept;
    CipherTextFault fault() const noexcept;
    std::uint64_t length() const noexcept { return length_; }
    // The header's fields (checksum, key offset, counter start) as digits
    // were read; valid when fault() is none.
    unsigned header_field(int index) const noexcept;

private:
    std::uint64_t length_ = 0;
    std::uint64_t first_other_ = 0;  // position of the first character that is not a digit
    unsigned char other_character_ = 0;
    std::string tail_;  // what follows it, up to two characters
    char header_[6] = {};
};

CipherTextFault check_cipher_text(std::string_view text);

// "it is shorter than six characters", "character 7 ('z') is not a
// hexadecimal digit", ...; `file` words a trailing line end for a file.
std::string describe(const CipherTextFault &fault, bool file);

// Surrounding spaces, tabs and line ends dropped, as a copy-paste brings them.
std::string_view trim_white_space(std::string_view text);

}  // namespace korin::cli
