/*
 * Implements the conversions with iconv and takes the program's own encoding from the locale.
 * own_encoding sets the locale that character_position relies on, so it has to run first for
 * positions to be counted in that encoding. A Conversion keeps one iconv descriptor for its
 * lifetime and can convert several texts in turn.
 */
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cwchar>

#include "platform/code_pages.hpp"

namespace korin::cli::platform {

std::string own_encoding() {
    // Until this call the process is in the C locale, and nl_langinfo would not see the user's
    // settings.
    std::setlocale(LC_CTYPE, "");
    return nl_langinfo(CODESET);
}

std::size_t character_position(std::string_view text, std::size_t offset) {
    std::mbstate_t state{};
    std::size_t characters = 0;
    for (std::size_t at = 0; at < offset; ++characters) {
        const std::size_t length = std::mbrlen(text.data() + at, offset - at, &state);
        // mbrlen returns huge values for invalid or incomplete characters, so this one comparison
        // ends the count on them. For "aéb" in UTF-8 and offset 3, the steps are 1 and 2 bytes,
        // which gives position 3.
        if (length == 0 || length > offset - at) break;
        at += length;
    }
    return characters + 1;
}

// The C and POSIX locales are ASCII.
std::string own_encoding_hint(const std::string &own) {
    return own == "ANSI_X3.4-1968" || own == "ASCII"
               ? "; the locale's encoding is ASCII: set LC_ALL or LANG to a locale such as C.UTF-8"
               : "";
}

const char *const encoding_names_hint = "iconv --list names them";

const char *const encoding_help_start =
    "With --encoding NAME (a name iconv knows, as WINDOWS-1252, CP850 or\n"
    "ISO-8859-1), keys and texts are converted from the locale's encoding (LC_ALL,\n"
    "LC_CTYPE, LANG) to NAME before use, and decrypted texts from NAME back: the\n";
const char *const encoding_help_end =
    " The\n"
    "C and POSIX locales are ASCII: there, any other byte is refused; choose a\n"
    "locale such as C.UTF-8.\n";

struct Conversion::State {
    iconv_t descriptor;
};

Conversion::Conversion(const std::string &from, const std::string &to)
    : state_(new State{iconv_open(to.c_str(), from.c_str())}) {}

Conversion::~Conversion() {
    // A failed iconv_open leaves nothing to close.
    if (*this) iconv_close(state_->descriptor);
}

Conversion::operator bool() const noexcept {
    return state_->descriptor != reinterpret_cast<iconv_t>(-1);
}

std::size_t Conversion::convert(std::string_view text, char *out, std::size_t capacity,
                                std::size_t &failed_at, bool &full) {
    const iconv_t descriptor = state_->descriptor;
    // Returns the descriptor to its initial state, since an earlier text that failed midway may
    // have left it shifted.
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(text.data());
    std::size_t in_left = text.size();
    char *put = out;
    std::size_t out_left = capacity;
    failed_at = std::string::npos;
    full = false;
    bool ok = iconv(descriptor, &in, &in_left, &put, &out_left) != static_cast<std::size_t>(-1);
    // A stateful encoding's shift back to its initial state.
    if (ok) {
        ok = iconv(descriptor, nullptr, nullptr, &put, &out_left) != static_cast<std::size_t>(-1);
    }
    if (!ok) {
        if (errno == E2BIG) {
            full = true;
        } else {
            // iconv leaves `in` at the start of the sequence it could not convert, so the
            // difference is that character's byte offset.
            failed_at = static_cast<std::size_t>(in - text.data());
        }
    }
    return static_cast<std::size_t>(put - out);
}

}  // namespace korin::cli::platform
