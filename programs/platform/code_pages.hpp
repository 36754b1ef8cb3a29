// The conversions of --encoding between the encoding of the program's own
// texts (the locale's on POSIX, UTF-8 on Windows) and a named one: iconv's
// on POSIX, the code pages of MultiByteToWideChar and WideCharToMultiByte
// on Windows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace korin::cli::platform {

// The encoding of the texts the program is given (arguments, variables,
// standard input and the prompt), by the name conversions take.
std::string own_encoding();

// The position, from 1, of the character at byte `offset` of a text in the
// program's own encoding.
std::size_t character_position(std::string_view text, std::size_t offset);

// What a message adds when a character cannot be converted, or "".
std::string own_encoding_hint(const std::string &own);
// Where the names of encodings are listed, for the message on an unknown one.
extern const char *const encoding_names_hint;
// The help's words on which names --encoding takes and what it converts from,
// and its last words on the program's own encoding.
extern const char *const encoding_help_start;
extern const char *const encoding_help_end;

// One conversion between two encodings by name.
class Conversion {
public:
    Conversion(const std::string &from, const std::string &to);
    Conversion(const Conversion &) = delete;
    Conversion &operator=(const Conversion &) = delete;
    ~Conversion();
    // Whether both names are known and convert to each other.
    explicit operator bool() const noexcept;

    // Converts all of `text` into `out` (`capacity` bytes). Returns the
    // length written; sets `failed_at` to the offset of a character that
    // cannot be converted (npos when none), `full` when out is too small.
    std::size_t convert(std::string_view text, char *out, std::size_t capacity,
                        std::size_t &failed_at, bool &full);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korin::cli::platform
