/*
 * Converts by way of UTF-16, the form the Windows functions work between: to_wide decodes the
 * source code page and from_wide encodes the target. A name becomes a code page number once, in
 * the constructor of Conversion, where 0 marks an unknown name and makes the object test false.
 * convert tries the whole text in one go and walks it character by character only after a failure,
 * to find the offset. Since keys pass through here, intermediate buffers are wiped.
 */
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "platform/code_pages.hpp"
#include "platform/secure_wipe.hpp"

namespace korin::cli::platform {

namespace {

// The names of code pages, written without '-' and '_' in capitals; any
// other code page by its number after CP, WINDOWS, IBM or MS.
struct CodePageName {
    const char *name;
    UINT code_page;
};
constexpr CodePageName code_page_names[] = {
    {"UTF8", CP_UTF8},    {"ASCII", 20127},     {"USASCII", 20127},  {"ANSIX3.41968", 20127},
    {"LATIN1", 28591},    {"LATIN2", 28592},    {"LATIN9", 28605},   {"ISO88591", 28591},
    {"ISO88592", 28592},  {"ISO88593", 28593},  {"ISO88594", 28594}, {"ISO88595", 28595},
    {"ISO88596", 28596},  {"ISO88597", 28597},  {"ISO88598", 28598}, {"ISO88599", 28599},
    {"ISO885913", 28603}, {"ISO885915", 28605}, {"KOI8R", 20866},    {"KOI8U", 21866},
    {"SHIFTJIS", 932},    {"SJIS", 932},        {"EUCJP", 20932},    {"GBK", 936},
    {"GB2312", 936},      {"GB18030", 54936},   {"EUCKR", 51949},    {"UHC", 949},
    {"BIG5", 950},        {"MACINTOSH", 10000}, {"MACROMAN", 10000}, {"TIS620", 874},
};
constexpr const char *number_prefixes[] = {"WINDOWS", "CP", "IBM", "MS"};

// The code page `name` stands for, or 0.
UINT code_page_of(const std::string &name) {
    std::string key;
    for (char c : name) {
        // Spelling differences vanish here: "iso-8859-1" and "ISO_8859-1" both become "ISO88591".
        // Other characters stay, which is why one table entry has a dot.
        if (c != '-' && c != '_')
            key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    UINT found = 0;
    for (const CodePageName &entry : code_page_names) {
        if (key == entry.name) found = entry.code_page;
    }
    for (const char *prefix : number_prefixes) {
        const std::string_view lead(prefix);
        // A name found in the table is kept, and a bare prefix such as "CP" has no number to read.
        if (found != 0 || !key.starts_with(lead) || key.size() == lead.size()) continue;
        unsigned number = 0;
        const char *end = key.data() + key.size();
        const auto [at, error] = std::from_chars(key.data() + lead.size(), end, number);
        // The digits must reach the end of the name: "CP1252" gives 1252, while "CP12X" stops
        // early and stays unknown. A number too large for the type is an error as well.
        if (error == std::errc() && at == end) found = number;
    }
    // UTF-16 and UTF-32 (1200, 1201, 12000, 12001) are no code pages these
    // functions convert.
    return found != 0 && IsValidCodePage(found) ? found : 0;
}

// The code pages that take no flags in the conversions.
bool takes_no_flags(UINT code_page) {
    return (code_page >= 50220 && code_page <= 50229) || code_page == 52936 || code_page == 54936 ||
           (code_page >= 57002 && code_page <= 57011) || code_page == 65000 || code_page == 42;
}

int to_wide(UINT code_page, std::string_view bytes, wchar_t *out, int capacity) {
    // With this flag malformed input makes the call return 0 instead of being replaced or dropped.
    // Callers must not pass empty input, for which the result is 0 too.
    const DWORD flags = takes_no_flags(code_page) ? 0 : MB_ERR_INVALID_CHARS;
    return MultiByteToWideChar(code_page, flags, bytes.data(), static_cast<int>(bytes.size()), out,
                               capacity);
}

// Converts UTF-16 into `code_page`: the length (with out null, the length
// needed), or -1 for a character the code page lacks.
int from_wide(UINT code_page, std::wstring_view wide, char *out, int capacity) {
    // The Windows function rejects a length of zero, which would otherwise look like a character
    // that does not convert.
    if (wide.empty()) return 0;
    const int size = static_cast<int>(wide.size());
    if (code_page == CP_UTF8) {
        // For UTF-8 the last two arguments must be null, so a lone surrogate is caught by the flag
        // instead of by `defaulted`.
        const int length = WideCharToMultiByte(code_page, WC_ERR_INVALID_CHARS, wide.data(), size,
                                               out, capacity, nullptr, nullptr);
        return length > 0 ? length : -1;
    }
    if (takes_no_flags(code_page)) {
        const int length =
            WideCharToMultiByte(code_page, 0, wide.data(), size, out, capacity, nullptr, nullptr);
        return length > 0 ? length : -1;
    }
    BOOL defaulted = FALSE;
    // Without this flag a missing character could silently become a similar one and change a key
    // or text. What still has no match sets `defaulted` and is refused.
    const int length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size, out,
                                           capacity, nullptr, &defaulted);
    return length > 0 && !defaulted ? length : -1;
}

// The length of the character at the start of `bytes` in `code_page`, and
// its UTF-16 units; 0 when no character begins there.
std::size_t next_character(UINT code_page, std::string_view bytes, wchar_t (&wide)[4], int &units) {
    // Tries longer and longer prefixes until one decodes: for "é" in UTF-8, C3 alone fails and C3
    // A9 gives one unit. Four units are enough for a surrogate pair.
    for (std::size_t length = 1; length <= std::min<std::size_t>(4, bytes.size()); ++length) {
        units = to_wide(code_page, bytes.substr(0, length), wide, 4);
        if (units > 0) return length;
    }
    return 0;
}

}  // namespace

std::string own_encoding() { return "UTF-8"; }

std::size_t character_position(std::string_view text, std::size_t offset) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < offset && at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. For "aéb" and
        // offset 3, the bytes 61 and C3 count and A9 does not, so the position is 3.
        if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80) ++characters;
    }
    return characters + 1;
}

std::string own_encoding_hint(const std::string &) { return ""; }

const char *const encoding_names_hint =
    "the code pages Windows has are taken by name, as WINDOWS-1252, or as CPnnn";

const char *const encoding_help_start =
    "With --encoding NAME (a code page that Windows has, as WINDOWS-1252, CP850,\n"
    "UTF-8 or ISO-8859-1, or CPnnn by its number), keys and texts are converted\n"
    "from Unicode (the arguments, the variables, the console; piped bytes as UTF-8)\n"
    "to NAME before use, and decrypted texts from NAME back: the\n";
const char *const encoding_help_end = "\n";

struct Conversion::State {
    UINT from, to;
};

Conversion::Conversion(const std::string &from, const std::string &to)
    : state_(new State{code_page_of(from), code_page_of(to)}) {}

Conversion::~Conversion() = default;

Conversion::operator bool() const noexcept { return state_->from != 0 && state_->to != 0; }

std::size_t Conversion::convert(std::string_view text, char *out, std::size_t capacity,
                                std::size_t &failed_at, bool &full) {
    failed_at = std::string::npos;
    full = false;
    // An empty text is a success of length 0; passed on, it would come back from to_wide as a
    // failure.
    if (text.empty()) return 0;
    const UINT from = state_->from, to = state_->to;
    // All at once first; only a failure is looked at character by character.
    std::wstring wide(text.size() * 2 + 2, L'\0');
    const int units = to_wide(from, text, wide.data(), static_cast<int>(wide.size()));
    // This call has no output buffer and only measures, so when the result does not fit, `out` is
    // left untouched and 0 is returned with `full` set.
    int needed =
        units > 0 ? from_wide(to, {wide.data(), static_cast<std::size_t>(units)}, nullptr, 0) : -1;
    std::size_t written = 0;
    if (needed > 0 && static_cast<std::size_t>(needed) > capacity) {
        full = true;
    } else if (needed > 0) {
        written = static_cast<std::size_t>(
            from_wide(to, {wide.data(), static_cast<std::size_t>(units)}, out, needed));
    } else {
        // The first character that does not convert, by its byte offset.
        std::size_t at = 0;
        // For "a€" from UTF-8 to ISO-8859-1, "a" converts and moves `at` to 1; the euro sign is
        // not in the target, so the loop stops and 1 is reported.
        while (at < text.size()) {
            wchar_t one[4];
            int count = 0;
            const std::size_t length = next_character(from, text.substr(at), one, count);
            char bytes[16];
            if (length == 0 ||
                from_wide(to, {one, static_cast<std::size_t>(count)}, bytes, sizeof bytes) < 0) {
                break;
            }
            korin::secure_wipe(one, sizeof one);
            korin::secure_wipe(bytes, sizeof bytes);
            at += length;
        }
        // If each character converts alone although the whole text did not, offset 0 is reported,
        // so that the caller still sees a failure and not npos.
        failed_at = at < text.size() ? at : 0;
    }
    // The UTF-16 form of the whole text, possibly a key, must not stay in memory that the string
    // releases.
    korin::secure_wipe(wide.data(), wide.size() * sizeof(wchar_t));
    return written;
}

}  // namespace korin::cli::platform
