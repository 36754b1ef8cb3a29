#include "text_encoding.hpp"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>

#include "cli.hpp"
#include "korin_encrypt.hpp"
#include "platform/secure_wipe.hpp"

namespace korin::cli {

namespace {

using korin::secure_wipe;

// One conversion descriptor, closed when it goes.
class Converter {
public:
    Converter(const std::string &from, const std::string &to)
        : descriptor_(iconv_open(to.c_str(), from.c_str())) {}
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    ~Converter() {
        if (*this) iconv_close(descriptor_);
    }
    explicit operator bool() const noexcept { return descriptor_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `text` into `out` (`capacity` bytes). Returns the
    // length written; sets `failed_at` to the offset of a character that
    // cannot be converted, `full` when out is too small.
    std::size_t convert(std::string_view text, char *out, std::size_t capacity,
                        std::size_t &failed_at, bool &full) {
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        char *in = const_cast<char *>(text.data());
        std::size_t in_left = text.size();
        char *put = out;
        std::size_t out_left = capacity;
        failed_at = std::string::npos;
        full = false;
        bool ok =
            iconv(descriptor_, &in, &in_left, &put, &out_left) != static_cast<std::size_t>(-1);
        // A stateful encoding's shift back to its initial state.
        if (ok)
            ok = iconv(descriptor_, nullptr, nullptr, &put, &out_left) !=
                 static_cast<std::size_t>(-1);
        if (!ok) {
            if (errno == E2BIG) {
                full = true;
            } else {
                failed_at = static_cast<std::size_t>(in - text.data());
            }
        }
        return static_cast<std::size_t>(put - out);
    }

private:
    iconv_t descriptor_;
};

// The position, from 1, of the character at byte `offset` of a text in the
// locale's encoding.
std::size_t character_position(std::string_view text, std::size_t offset) {
    std::mbstate_t state{};
    std::size_t characters = 0;
    for (std::size_t at = 0; at < offset; ++characters) {
        const std::size_t length = std::mbrlen(text.data() + at, offset - at, &state);
        if (length == 0 || length > offset - at) break;
        at += length;
    }
    return characters + 1;
}

void check_name(const std::string &name, const std::string &locale) {
    if (!Converter(locale, name) || !Converter(name, locale)) {
        throw Failure(exit_usage, "the encoding " + quoted(name) +
                                      " is unknown, or cannot be converted to or from the "
                                      "locale's encoding " +
                                      locale + " (iconv --list names them)");
    }
}

// The hint for a character that the locale's encoding lacks, where the
// locale is C or POSIX.
std::string locale_hint(const std::string &locale) {
    return locale == "ANSI_X3.4-1968" || locale == "ASCII"
               ? "; the locale's encoding is ASCII: set LC_ALL or LANG to a locale such as C.UTF-8"
               : "";
}

}  // namespace

const char *const Encodings::help =
    "With --encoding NAME (a name iconv knows, as WINDOWS-1252, CP850 or\n"
    "ISO-8859-1), keys and texts are converted from the locale's encoding (LC_ALL,\n"
    "LC_CTYPE, LANG) to NAME before use, and decrypted texts from NAME back: the\n"
    "texts of arguments and standard input, KORIN_KEY, --new-key-env and the\n"
    "prompts. Cipher texts and the bytes of files are never converted. A key file\n"
    "holds the key's bytes as they are, unless --key-file-encoding NAME (or\n"
    "'locale') says it is text in that encoding. A character that cannot be\n"
    "converted is a wrong command line (exit status 2), named by its position. The\n"
    "C and POSIX locales are ASCII: there, any other byte is refused; choose a\n"
    "locale such as C.UTF-8.\n";

Encodings::Encodings(const std::string &cipher, const std::string &key_file) {
    if (cipher.empty() && key_file.empty()) return;
    std::setlocale(LC_CTYPE, "");
    locale_ = nl_langinfo(CODESET);
    cipher_ = cipher;
    if (!cipher_.empty()) check_name(cipher_, locale_);
    key_file_ = key_file == "locale" ? locale_ : key_file;
    if (!key_file_.empty()) check_name(key_file_, locale_);
}

namespace {

// Converts `text` from one encoding to another into `converted`. Returns
// npos, or where in `text` the conversion failed (its length when the room,
// enough for any expansion, ran out); what was converted is wiped then.
std::size_t convert_text(const std::string &from, const std::string &to, std::string_view text,
                         std::string &converted) {
    Converter converter(from, to);
    // Room for any expansion: a byte becomes at most four (and a shift state).
    converted.assign(4 * text.size() + 8, '\0');
    std::size_t failed_at;
    bool full;
    const std::size_t length =
        converter.convert(text, converted.data(), converted.size(), failed_at, full);
    if (failed_at != std::string::npos || full) {
        secure_wipe(converted.data(), converted.size());
        return full ? text.size() : failed_at;
    }
    converted.resize(length);
    return std::string::npos;
}

}  // namespace

std::string Encodings::to_cipher(std::string_view text, const TextPlace &place) const {
    if (cipher_.empty()) return std::string(text);
    std::string converted;
    const std::size_t failed_at = convert_text(locale_, cipher_, text, converted);
    if (failed_at != std::string::npos) {
        throw Failure(exit_usage, "character " +
                                      std::to_string(character_position(text, failed_at)) + " of " +
                                      place.what + " is not a character of " + cipher_ +
                                      " (or not one of the locale's encoding, " + locale_ + ")" +
                                      locale_hint(locale_));
    }
    return converted;
}

std::string Encodings::from_cipher(std::string_view text, const TextPlace &place) const {
    if (cipher_.empty()) return std::string(text);
    std::string converted;
    const std::size_t failed_at = convert_text(cipher_, locale_, text, converted);
    if (failed_at != std::string::npos) {
        throw Failure(exit_usage, "byte " + std::to_string(failed_at + 1) + " of " + place.what +
                                      " is not a character of " + cipher_ +
                                      ", or has none in the locale's encoding " + locale_ +
                                      locale_hint(locale_));
    }
    return converted;
}

std::size_t Encodings::key_to_cipher(std::string_view key, bool from_key_file, char *out,
                                     std::size_t capacity, const TextPlace &place) const {
    const std::string &from = from_key_file ? key_file_ : locale_;
    const std::string &to = cipher_.empty() ? locale_ : cipher_;
    Converter converter(from, to);
    std::size_t failed_at;
    bool full;
    const std::size_t length = converter.convert(key, out, capacity, failed_at, full);
    if (full) return capacity + 1;
    if (failed_at != std::string::npos) {
        const std::string position =
            from_key_file ? "byte " + std::to_string(failed_at + 1)
                          : "character " + std::to_string(character_position(key, failed_at));
        throw Failure(exit_usage, position + " of " + place.what + " is not a character of " +
                                      from + " or has none in " + to + locale_hint(locale_));
    }
    return length;
}

}  // namespace korin::cli
