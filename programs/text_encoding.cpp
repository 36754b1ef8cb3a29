/*
 * Converts keys and texts between the locale's encoding and the chosen cipher encoding, and turns
 * what cannot be converted into a usage Failure that names a position. The constructor settles and
 * checks the encoding names once, and the const methods only read them afterwards. Texts pass
 * through convert_text into a string of their own, while a key is converted straight into the
 * caller's buffer. Without a cipher encoding, to_cipher and from_cipher return the bytes
 * unchanged.
 */
#include "text_encoding.hpp"

#include <string>

#include "cli.hpp"
#include "korin_encrypt.hpp"
#include "platform/code_pages.hpp"
#include "platform/secure_wipe.hpp"

namespace korin::cli {

namespace {

using korin::secure_wipe;
using platform::character_position;
using Converter = platform::Conversion;

void check_name(const std::string &name, const std::string &locale) {
    // iconv's //TRANSLIT and //IGNORE would make different keys one key
    // ("Schlüssel1" and "Schlussel1") and texts lose characters unseen.
    if (const std::size_t suffix = name.find("//"); suffix != std::string::npos) {
        // The name is cut at the first "//": "latin1//TRANSLIT" is refused with "//TRANSLIT" as
        // the suffix and "latin1" as the name to give instead.
        throw Failure(exit_usage, "the encoding " + quoted(name) + " carries the suffix " +
                                      quoted(name.substr(suffix)) +
                                      ", which would let different keys and texts become the "
                                      "same bytes: name the encoding alone, as " +
                                      quoted(name.substr(0, suffix)));
    }
    // Both directions are tried because to_cipher converts from the locale's encoding and
    // from_cipher converts back to it; an unusable name thus fails before any text is handled.
    if (!Converter(locale, name) || !Converter(name, locale)) {
        throw Failure(exit_usage, "the encoding " + quoted(name) +
                                      " is unknown, or cannot be converted to or from the "
                                      "locale's encoding " +
                                      locale + " (" + platform::encoding_names_hint + ")");
    }
}

// The hint for a character that the locale's encoding lacks.
std::string locale_hint(const std::string &locale) { return platform::own_encoding_hint(locale); }

}  // namespace

std::string Encodings::help() {
    return std::string(platform::encoding_help_start) +
           "texts of arguments and standard input, KORIN_KEY, --new-key-env and the\n"
           "prompts. Cipher texts and the bytes of files are never converted. A key file\n"
           "holds the key's bytes as they are, unless --key-file-encoding NAME (or\n"
           "'locale') says it is text in that encoding. A character that cannot be\n"
           "converted is a wrong command line (exit status 2), named by its position." +
           platform::encoding_help_end;
}

Encodings::Encodings(const std::string &cipher, const std::string &key_file) {
    // Here locale_ stays empty too, so key_to_cipher needs at least one encoding to have been
    // given, and with from_key_file it needs key_file_ to be set.
    if (cipher.empty() && key_file.empty()) return;
    locale_ = platform::own_encoding();
    cipher_ = cipher;
    if (!cipher_.empty()) check_name(cipher_, locale_);
    // The word "locale" is replaced by the encoding's real name, so locale_ must be set before
    // this line.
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
        // A lack of room becomes the text's length, so a caller has one value to test against
        // npos.
        return full ? text.size() : failed_at;
    }
    // Cuts off the unused zero bytes: a two-byte text gets 16 bytes of room, and if it converts to
    // one byte, one remains.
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
        // The text is in the cipher encoding, not the one the user types in, so the position is a
        // byte, counted from 1: failed_at 4 is reported as byte 5.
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
    // Without a cipher encoding, a key file's text goes to the locale's encoding, the one a typed
    // key is already in.
    const std::string &to = cipher_.empty() ? locale_ : cipher_;
    Converter converter(from, to);
    std::size_t failed_at;
    bool full;
    const std::size_t length = converter.convert(key, out, capacity, failed_at, full);
    // Tested before failed_at, so a key too long for out is not reported as a bad character; the
    // caller must compare the result with capacity before using it as a length.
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
