#include "platform/file_stream.hpp"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace korin {

File::File(const char *path, const char *mode) noexcept : stream_(std::fopen(path, mode)) {
    if (stream_ != nullptr) std::setvbuf(stream_, nullptr, _IONBF, 0);
}

bool File::close() noexcept {
    if (stream_ == nullptr) return true;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return closed;
}

bool empty_file(const char *path) noexcept {
    File file = File::open_for_writing(path);
    return file && file.close();
}

#if defined(_WIN32)

// Windows identifies a file by its volume serial number and file index.
bool is_same_file(const File &opened, const char *path) noexcept {
    const auto opened_handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(opened.stream())));
    BY_HANDLE_FILE_INFORMATION opened_info;
    if (opened_handle == INVALID_HANDLE_VALUE ||
        !GetFileInformationByHandle(opened_handle, &opened_info)) {
        return false;
    }
    const HANDLE other =
        CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION other_info;
    const bool known = GetFileInformationByHandle(other, &other_info) != 0;
    CloseHandle(other);
    return known && opened_info.dwVolumeSerialNumber == other_info.dwVolumeSerialNumber &&
           opened_info.nFileIndexHigh == other_info.nFileIndexHigh &&
           opened_info.nFileIndexLow == other_info.nFileIndexLow;
}

#else

bool is_same_file(const File &opened, const char *path) noexcept {
    struct stat opened_info {};
    struct stat other_info {};
    return fstat(fileno(opened.stream()), &opened_info) == 0 && stat(path, &other_info) == 0 &&
           opened_info.st_dev == other_info.st_dev && opened_info.st_ino == other_info.st_ino;
}

#endif

}  // namespace korin
