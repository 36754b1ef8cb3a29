#include <windows.h>

#include "files/input_file.hpp"
#include "files/wide_path.hpp"

namespace korin::files {

Fault open_input(const std::string &path, File &file) {
    std::wstring wide;
    DWORD error = 0;
    if (!wide_path(path, wide)) {
        error = GetLastError();
    } else {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return {-1, ERROR_DIRECTORY,
                    "cannot read the input " + quoted(path) + ": it is a folder"};
        }
        const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file = File::adopt(handle);
            return {};
        }
        error = GetLastError();
    }
    return {
        -1, static_cast<int>(error),
        "cannot read the input " + quoted(path) + ": " + system_reason(static_cast<int>(error))};
}

}  // namespace korin::files

// The thread library linked into the DLL times its waits with
// GetTickCount64, which Windows XP and Server 2003 lack: its import is
// answered here, from the performance counter, so the DLL loads there too.
namespace {

ULONGLONG WINAPI milliseconds_since_start() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);  // never 0 since Windows XP
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const ULONGLONG ticks = static_cast<ULONGLONG>(counter.QuadPart);
    const ULONGLONG rate = static_cast<ULONGLONG>(frequency.QuadPart);
    return ticks / rate * 1000 + ticks % rate * 1000 / rate;
}

}  // namespace

#if defined(_M_IX86) || defined(__i386__)
#define KORIN_TICK_IMPORT "__imp__GetTickCount64@0"
#else
#define KORIN_TICK_IMPORT "__imp_GetTickCount64"
#endif
extern "C" {
extern ULONGLONG(WINAPI *const korin_tick_import)() __asm__(KORIN_TICK_IMPORT);
ULONGLONG(WINAPI *const korin_tick_import)() __asm__(KORIN_TICK_IMPORT) = milliseconds_since_start;
}
