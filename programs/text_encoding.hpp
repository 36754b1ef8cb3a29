// --encoding NAME: keys and texts go to the library in NAME's bytes, and
// decrypted texts come back in the locale's encoding. The conversions are
// the platform's (platform/code_pages.hpp); the locale's encoding is that of
// LC_CTYPE (in the C and POSIX locales, ASCII: any other byte there is
// refused, not guessed at), on Windows UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korin::cli {

// Where a text came from, for the message that names a position in it.
struct TextPlace {
    std::string what;  // "the key", "argument 2", "line 4"...
};

class Encodings {
public:
    // `cipher` empty: no conversion at all (the bytes as they are). Otherwise
    // the locale is read from the environment; an unknown name, or one
    // that cannot be converted to or from, is a Failure (exit_usage).
    // `key_file`: the encoding of key files as text ("" for raw bytes,
    // "locale" for the locale's).
    Encodings(const std::string &cipher, const std::string &key_file);

    bool converts_texts() const noexcept { return !cipher_.empty(); }
    // Whether a key from a key file is converted.
    bool converts_key_files() const noexcept { return !key_file_.empty(); }

    // A text typed in the locale's encoding, in the cipher encoding.
    std::string to_cipher(std::string_view text, const TextPlace &place) const;
    // A decrypted text, in the locale's encoding.
    std::string from_cipher(std::string_view text, const TextPlace &place) const;
    // Converts a key of the locale's encoding (from_key_file: of the key
    // files' encoding) into `out`, which holds `capacity` bytes; returns its
    // length, or capacity + 1 when it does not fit. Failure (exit_usage) for
    // a character that cannot be converted.
    std::size_t key_to_cipher(std::string_view key, bool from_key_file, char *out,
                              std::size_t capacity, const TextPlace &place) const;

    // The rule, for the help.
    static std::string help();

private:
    std::string locale_;    // the locale's encoding, as iconv names it
    std::string cipher_;    // the cipher encoding, or "" for none
    std::string key_file_;  // the key files' encoding, or "" for raw bytes
};

}  // namespace korin::cli
