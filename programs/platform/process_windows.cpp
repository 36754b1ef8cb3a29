/*
 * Suppresses the system's error dialogs and passes an environment variable to a callback as UTF-8.
 * The name is converted to UTF-16 for the lookup and the value back through a temporary string.
 * One wipe step, run whether the callback returns or throws, covers that string, the runtime's
 * copies and the system's.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/process.hpp"
#include "platform/secure_wipe.hpp"

namespace korin::cli::platform {

// No fault dialog, and so no offer to send a dump of the memory anywhere.
int keep_memory_from_dumps() noexcept {
    const UINT before = GetErrorMode();
    // Adds to the flags already in force, so restoring `before` brings back exactly the earlier
    // mode.
    SetErrorMode(before | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return static_cast<int>(before);
}

void restore_dumps(int before) noexcept { SetErrorMode(static_cast<UINT>(before)); }

bool take_variable(const std::string &name, const std::function<void(std::string_view)> &take) {
    const int name_length =
        MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide_name(static_cast<std::size_t>(name_length > 0 ? name_length : 0), L'\0');
    if (name_length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), &wide_name[0],
                            name_length);
    }
    wchar_t *value = _wgetenv(wide_name.c_str());
    if (value == nullptr) return false;
    const std::size_t length = std::wcslen(value);
    std::string bytes;
    // The conversion rejects a length of 0, so an empty value skips it and `take` gets an empty
    // view.
    if (length > 0) {
        // Measured first, so the string is sized before any of the value is in it.
        const int size = WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(length), nullptr,
                                             0, nullptr, nullptr);
        bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        if (size > 0) {
            WideCharToMultiByte(CP_UTF8, 0, value, static_cast<int>(length), &bytes[0], size,
                                nullptr, nullptr);
        }
    }
    // The C runtime's copy is overwritten in place (it reads as empty then),
    // and the system's copy, which child processes would inherit, emptied.
    const auto wipe = [&] {
        korin::secure_wipe(bytes.data(), bytes.size());
        // The length counts UTF-16 units: 10 of them are 20 bytes to wipe.
        korin::secure_wipe(value, length * sizeof(wchar_t));
        if (char *narrow = std::getenv(name.c_str()))
            korin::secure_wipe(narrow, std::strlen(narrow));
        SetEnvironmentVariableW(wide_name.c_str(), L"");
    };
    try {
        take(bytes);
    } catch (...) {
        wipe();
        throw;
    }
    wipe();
    return true;
}

}  // namespace korin::cli::platform
