#include <windows.h>

#include <cstdio>
#include <utility>

#include "files/safe_output.hpp"
#include "files/wide_path.hpp"

namespace korin::files {

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// How long a replacement waits for another program to let go of OUTPUT.
constexpr int replace_attempts = 40;
constexpr DWORD replace_pause_ms = 50;

// Eight bytes for a fresh name (exclusive creation makes any name safe;
// these only make a clash unlikely).
unsigned long long name_randomness() noexcept {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    unsigned long long value = static_cast<unsigned long long>(counter.QuadPart) ^
                               (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                               (static_cast<unsigned long long>(GetCurrentThreadId()) << 48) ^
                               reinterpret_cast<unsigned long long>(&counter);
    value ^= value >> 31;
    return value * 0x9e3779b97f4a7c15ull;
}

std::wstring fresh_name(const std::wstring &folder, const std::wstring &name) {
    wchar_t suffix[24];
    std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".%016llx.tmp", name_randomness());
    return folder + L"." + name.substr(0, 120) + suffix;
}

FileIdentity identity_from(const BY_HANDLE_FILE_INFORMATION &information) {
    return {
        information.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
        true};
}

bool same(const FileIdentity &a, const FileIdentity &b) {
    return a.known && b.known && a.device == b.device && a.index == b.index;
}

// The identity and link count of the file at `path`, opened for its
// attributes only.
bool look_at(const std::wstring &path, FileIdentity &identity, DWORD &links, DWORD &type) {
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    type = GetFileType(handle);
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (known) {
        identity = identity_from(information);
        links = information.nNumberOfLinks;
    }
    return true;
}

bool is_slash(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool wide_path(const std::string &path, std::wstring &wide) {
    wide.clear();
    if (path.empty()) return true;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                           static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                               static_cast<int>(path.size()), &wide[0], length) == length;
}

FileIdentity identity_of(File::Handle handle) noexcept {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(handle, &information) ? identity_from(information)
                                                            : FileIdentity{};
}

std::string quoted(const std::string &path) {
    std::string shown(1, '\'');
    return shown.append(path).append(1, '\'');
}

std::string system_reason(int error) {
    char text[256];
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       text, sizeof text, nullptr);
    if (length == 0) {
        length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    }
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == '.' || text[length - 1] == ' ')) {
        --length;
    }
    if (length == 0) return "error " + std::to_string(error);
    return std::string(text, length);
}

SafeOutput::SafeOutput(SafeOutput &&other) noexcept { *this = std::move(other); }

SafeOutput &SafeOutput::operator=(SafeOutput &&other) noexcept {
    if (this != &other) {
        release();
        kind_ = std::exchange(other.kind_, Kind::none);
        shown_ = std::move(other.shown_);
        name_ = std::move(other.name_);
        folder_path_ = std::move(other.folder_path_);
        wide_path_ = std::move(other.wide_path_);
        wide_temporary_ = std::move(other.wide_temporary_);
        temporary_made_ = std::exchange(other.temporary_made_, false);
        handle_ = other.handle_;
        open_ = std::exchange(other.open_, false);
        replaces_ = other.replaces_;
        stream_written_ = other.stream_written_;
        note_ = std::move(other.note_);
    }
    return *this;
}

SafeOutput::~SafeOutput() { release(); }

void SafeOutput::release() noexcept {
    // Still open here, and shared for deletion only: removed when closed.
    if (temporary_made_) DeleteFileW(wide_temporary_.c_str());
    temporary_made_ = false;
    if (open_) CloseHandle(handle_);
    open_ = false;
    kind_ = Kind::none;
}

int SafeOutput::folder() const noexcept { return -1; }

Fault SafeOutput::output_fault(int error, const std::string &why) const {
    return {-2, error, "cannot write the output " + shown_ + ": " + why};
}

Fault SafeOutput::open(const std::string &path, const FileIdentity &input,
                       const OutputRules &rules) {
    release();
    shown_ = quoted(path);
    if (!wide_path(path, wide_path_) || wide_path_.empty()) {
        const int error = wide_path_.empty() && path.empty() ? ERROR_PATH_NOT_FOUND
                                                             : static_cast<int>(GetLastError());
        return output_fault(error, system_reason(error));
    }
    std::size_t slash = wide_path_.size();
    while (slash > 0 && !is_slash(wide_path_[slash - 1])) --slash;
    const std::wstring folder = wide_path_.substr(0, slash);
    const std::wstring name = wide_path_.substr(slash);
    if (name.empty() || name == L"." || name == L"..")
        return output_fault(ERROR_DIRECTORY, "it is a folder");

    const DWORD attributes = GetFileAttributesW(wide_path_.c_str());
    FileIdentity existing{};
    DWORD links = 1;
    DWORD type = FILE_TYPE_DISK;
    const bool exists = look_at(wide_path_, existing, links, type);
    if (!exists) {
        const DWORD error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND) {
            return output_fault(static_cast<int>(error), "its folder does not exist");
        }
        if (error != ERROR_FILE_NOT_FOUND) {
            return output_fault(static_cast<int>(error), system_reason(static_cast<int>(error)));
        }
        if (rules.in_place) return {-2, ERROR_FILE_NOT_FOUND, shown_ + " was removed meanwhile"};
    } else {
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return output_fault(ERROR_DIRECTORY, "it is a folder");
        }
        if (type != FILE_TYPE_DISK && !rules.in_place) {
            // A device or pipe ("NUL", "\\.\pipe\..."): written as it is.
            const HANDLE stream = CreateFileW(wide_path_.c_str(), GENERIC_WRITE, share_all, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (stream == INVALID_HANDLE_VALUE) {
                const int error = static_cast<int>(GetLastError());
                return output_fault(error, system_reason(error));
            }
            handle_ = stream;
            open_ = true;
            kind_ = Kind::stream;
            return {};
        }
        if (rules.derived && !rules.force) {
            return {-2, ERROR_FILE_EXISTS,
                    "the output " + shown_ + " exists; it was left alone (" +
                        std::string(rules.force_words) + " replaces it)"};
        }
        if (same(existing, input) != rules.in_place) {
            return rules.in_place
                       ? Fault{-2, 0,
                               shown_ +
                                   " was replaced by another file meanwhile; it was left alone"}
                       : Fault{-2, 0,
                               "the output " + shown_ +
                                   " is the input file itself; nothing was written"};
        }
        if (links > 1) {
            const std::string count = std::to_string(links);
            if (!rules.force) {
                return {-2, 0,
                        "the output " + shown_ + " has " + count +
                            " hard links, whose other names would keep the old content; it was "
                            "left alone (" +
                            std::string(rules.force_words) + " replaces it)"};
            }
            note_ = shown_ + " had " + count +
                    " hard links: it was replaced, and its other names keep the old content";
        }
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            return output_fault(ERROR_ACCESS_DENIED, system_reason(ERROR_ACCESS_DENIED));
        }
        replaces_ = true;
    }

    // A new file of a fresh name beside OUTPUT, shared with no one but for
    // the rename, and never opened by name again.
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        wide_temporary_ = fresh_name(folder, name);
        handle_ =
            CreateFileW(wide_temporary_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = handle_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    if (error != 0) {
        return {-2, static_cast<int>(error),
                "cannot create a file beside " + shown_ + ": " +
                    system_reason(static_cast<int>(error)) + "; write " + shown_ + " elsewhere"};
    }
    open_ = true;
    temporary_made_ = true;
    kind_ = Kind::file;
    return {};
}

std::string SafeOutput::left_after_failure() const {
    if (kind_ == Kind::stream) {
        return stream_written_ ? "what reached " + shown_ + " is incomplete"
                               : "nothing was written to " + shown_;
    }
    return shown_ + (replaces_ ? " is unchanged" : " was not created");
}

Fault SafeOutput::commit(bool synced) {
    if (kind_ == Kind::stream) return {};
    if (!synced && !FlushFileBuffers(handle_)) {
        const int error = static_cast<int>(GetLastError());
        return {
            -2, error,
            "cannot write " + shown_ + ": " + system_reason(error) + "; " + left_after_failure()};
    }
    return put_in_place();
}

Fault SafeOutput::put_in_place() {
    const auto failed = [&](int error, const std::string &why) {
        return Fault{-2, error,
                     "cannot put the output in place at " + shown_ + ": " + why + "; " +
                         left_after_failure()};
    };
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaces_ ? MOVEFILE_REPLACE_EXISTING : 0);
    DWORD error = 0;
    for (int attempt = 0; attempt < replace_attempts; ++attempt) {
        if (MoveFileExW(wide_temporary_.c_str(), wide_path_.c_str(), flags)) {
            error = 0;
            break;
        }
        error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
            error != ERROR_LOCK_VIOLATION) {
            break;
        }
        Sleep(replace_pause_ms);
    }
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return failed(static_cast<int>(error), "it was changed by someone else meanwhile");
    }
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        return failed(static_cast<int>(error),
                      "another program holds it open; close that program and try again");
    }
    if (error != 0) return failed(static_cast<int>(error), system_reason(static_cast<int>(error)));
    temporary_made_ = false;
    FileIdentity placed{};
    DWORD links = 0;
    DWORD type = 0;
    if (!look_at(wide_path_, placed, links, type) || !same(placed, identity_of(handle_))) {
        return {
            -2, 0,
            "the output " + shown_ + " was replaced by someone else right after it was written"};
    }
    CloseHandle(handle_);
    open_ = false;
    return {};
}

}  // namespace korin::files
