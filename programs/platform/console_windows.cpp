#include <windows.h>

#include <string>

#include "platform/console.hpp"
#include "platform/secure_wipe.hpp"

namespace korin::cli::platform {

namespace {

// `text` in UTF-16; false when it is not UTF-8.
bool utf16(std::string_view text, std::wstring &wide) {
    wide.clear();
    if (text.empty()) return true;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                               static_cast<int>(text.size()), &wide[0], length) == length;
}

}  // namespace

bool is_terminal(Handle handle) noexcept {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool write_text(std::FILE *stream, std::string_view text) {
    const HANDLE console = stream == stdout   ? standard_output()
                           : stream == stderr ? standard_error()
                                              : INVALID_HANDLE_VALUE;
    std::wstring wide;
    // Bytes that are no UTF-8 (a text without --encoding) go out as they are.
    if (!is_terminal(console) || !utf16(text, wide)) {
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    }
    std::fflush(stream);
    for (std::size_t done = 0; done < wide.size();) {
        const DWORD wanted =
            static_cast<DWORD>(wide.size() - done > 8192 ? 8192 : wide.size() - done);
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + done, wanted, &written, nullptr) ||
            written == 0) {
            korin::secure_wipe(wide.data(), wide.size() * sizeof(wchar_t));
            return false;
        }
        done += written;
    }
    // A decrypted text is wiped wherever the program held it.
    korin::secure_wipe(wide.data(), wide.size() * sizeof(wchar_t));
    return true;
}

bool read_console_input(std::string &text) {
    const HANDLE console = standard_input();
    if (!is_terminal(console)) return false;
    std::wstring typed;
    wchar_t block[1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(console, block, sizeof block / sizeof block[0], &got, nullptr) ||
            got == 0) {
            break;
        }
        // Ctrl-Z at the start of a line ends the input, as for the C runtime.
        const std::wstring_view line(block, got);
        const std::size_t end = line.find(L'\x1a');
        typed.append(line.substr(0, end));
        if (end != std::wstring_view::npos) break;
    }
    korin::secure_wipe(block, sizeof block);
    // Line ends typed as CR LF are LF, as in the bytes of a file.
    std::wstring lines;
    for (std::size_t at = 0; at < typed.size(); ++at) {
        if (typed[at] == L'\r' && at + 1 < typed.size() && typed[at + 1] == L'\n') continue;
        lines.push_back(typed[at]);
    }
    korin::secure_wipe(typed.data(), typed.size() * sizeof(wchar_t));
    text.clear();
    if (!lines.empty()) {
        const int length = WideCharToMultiByte(
            CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), nullptr, 0, nullptr, nullptr);
        text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        if (length > 0) {
            WideCharToMultiByte(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), &text[0],
                                length, nullptr, nullptr);
        }
    }
    korin::secure_wipe(lines.data(), lines.size() * sizeof(wchar_t));
    return true;
}

const char *const end_of_input_keys = "Ctrl-Z and Enter";
// Consoles before Windows 10 know no escape sequences: blanks overwrite the line.
const char *const erase_line =
    "\r                                                                               \r";

}  // namespace korin::cli::platform
