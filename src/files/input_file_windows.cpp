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
            return {-1, ERROR_DIRECTORY, "cannot read the input " + quoted(path) + ": it is a folder"};
        }
        const HANDLE handle =
            CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file = File::adopt(handle);
            return {};
        }
        error = GetLastError();
    }
    return {-1, static_cast<int>(error),
            "cannot read the input " + quoted(path) + ": " + system_reason(static_cast<int>(error))};
}

}  // namespace korin::files
