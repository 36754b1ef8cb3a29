#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "files/wide_path.hpp"
#include "platform/files.hpp"
#include "platform/secure_wipe.hpp"

namespace korin::cli::platform {

namespace {

// One read of a pipe on a thread of its own.
struct PipeRead {
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> bytes;
    DWORD got = 0;
    DWORD failure = 0;
    bool done = false;
};

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The handle of `path` for its attributes alone; a folder opens too.
HANDLE open_attributes(const std::wstring &path) noexcept {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool wide(const std::string &path, std::wstring &converted) noexcept {
    try {
        if (path.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
        return korin::files::wide_path(path, converted);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

}  // namespace

Handle no_handle() noexcept { return INVALID_HANDLE_VALUE; }

// A process started without a stream has a null handle: no handle either.
Handle standard_input() noexcept {
    const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    return handle ? handle : INVALID_HANDLE_VALUE;
}
Handle standard_output() noexcept {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    return handle ? handle : INVALID_HANDLE_VALUE;
}
Handle standard_error() noexcept {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle ? handle : INVALID_HANDLE_VALUE;
}

int last_error() noexcept { return static_cast<int>(GetLastError()); }
std::string reason(int error) { return korin::files::system_reason(error); }

Descriptor::Descriptor(Descriptor &&other) noexcept
    : handle_(std::exchange(other.handle_, no_handle())) {}

Descriptor &Descriptor::operator=(Descriptor &&other) noexcept {
    if (this != &other) {
        if (handle_ != no_handle()) CloseHandle(handle_);
        handle_ = std::exchange(other.handle_, no_handle());
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (handle_ != no_handle()) CloseHandle(handle_);
}

bool status_of(Handle handle, FileStatus &status) noexcept {
    if (handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    SetLastError(0);
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != 0) return false;
    status = FileStatus{};
    if (type != FILE_TYPE_DISK) return true;  // a pipe, console or device: a stream
    BY_HANDLE_FILE_INFORMATION information{};
    status.kind = FileKind::regular;
    if (!GetFileInformationByHandle(handle, &information)) {
        // A handle without the right to read attributes (a redirected
        // standard stream may be one) is still a file on a disk, of a size
        // known or not, and of no identity known.
        LARGE_INTEGER size{};
        if (GetFileSizeEx(handle, &size)) status.size = static_cast<std::uintmax_t>(size.QuadPart);
        return true;
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) status.kind = FileKind::folder;
    status.size =
        (static_cast<std::uintmax_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    status.identity = korin::files::identity_of(handle);
    return true;
}

bool status_of_path(const std::string &path, FileStatus &status) noexcept {
    std::wstring converted;
    if (!wide(path, converted)) return false;
    const Descriptor file(open_attributes(converted));
    return file && status_of(file.get(), status);
}

bool names_something(const std::string &path) noexcept {
    std::wstring converted;
    return wide(path, converted) &&
           GetFileAttributesW(converted.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Access control lists decide at the open, which is where a refusal shows.
int check_readable(const std::string &) noexcept { return 0; }

Descriptor open_for_reading(const std::string &path, bool) noexcept {
    std::wstring converted;
    if (!wide(path, converted)) return {};
    // Shared for deletion, so that rekey can put its output in the input's place.
    return Descriptor(CreateFileW(converted.c_str(), GENERIC_READ, share_all, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

void wait_on_reads(Handle) noexcept {}

// Who may read a file is its access control list, which a folder of the
// user's own passes on to it: there is no mode bit to warn of.
bool readable_by_others(Handle) noexcept { return false; }

std::int64_t position(Handle handle) noexcept {
    if (GetFileType(handle) != FILE_TYPE_DISK) return -1;
    LARGE_INTEGER none{}, at{};
    return SetFilePointerEx(handle, none, &at, FILE_CURRENT) ? at.QuadPart : -1;
}

bool seek(Handle handle, std::int64_t offset) noexcept {
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
}

const bool stream_reads_stop = false;

long long read_some(Handle handle, char *buffer, std::size_t size, int &error,
                    const StopRequest *stop) noexcept {
    DWORD got = 0;
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    // A pipe is read on a thread of its own, so that a stop request is
    // seen while its writer is slow: a blocking read of a pipe cannot be
    // cancelled everywhere (not under Wine). A read left behind by a stop
    // holds only its own buffer, and ends with the program.
    if (stop != nullptr && GetFileType(handle) == FILE_TYPE_PIPE) {
        try {
            const auto read = std::make_shared<PipeRead>();
            read->bytes.resize(wanted);
            std::thread([read, handle] {
                DWORD count = 0;
                const BOOL ok = ReadFile(handle, read->bytes.data(),
                                         static_cast<DWORD>(read->bytes.size()), &count, nullptr);
                const DWORD failure = ok ? 0 : GetLastError();
                const std::lock_guard lock(read->mutex);
                read->got = count;
                read->failure = failure;
                read->done = true;
                read->finished.notify_all();
            }).detach();
            std::unique_lock lock(read->mutex);
            while (!read->done) {
                if (stop->load()) {
                    error = ERROR_OPERATION_ABORTED;
                    return -1;
                }
                read->finished.wait_for(lock, std::chrono::milliseconds(20));
            }
            std::memcpy(buffer, read->bytes.data(), read->got);
            korin::secure_wipe(read->bytes.data(), read->bytes.size());
            if (read->failure == 0) return read->got;
            if (read->failure == ERROR_BROKEN_PIPE) return 0;
            error = static_cast<int>(read->failure);
            return -1;
        } catch (...) {
            // No thread to spare: the read waits here.
        }
    }
    if (ReadFile(handle, buffer, wanted, &got, nullptr)) return got;
    const DWORD failure = GetLastError();
    // A pipe whose writer has closed reports its end as an error.
    if (failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF) return 0;
    error = static_cast<int>(failure);
    return -1;
}

int write_all(Handle handle, const char *bytes, std::size_t size) noexcept {
    while (size > 0) {
        const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD put = 0;
        if (!WriteFile(handle, bytes, wanted, &put, nullptr))
            return static_cast<int>(GetLastError());
        if (put == 0) return ERROR_WRITE_FAULT;
        bytes += put;
        size -= put;
    }
    return 0;
}

const char *const null_device = "NUL";
Descriptor null_output() noexcept {
    return Descriptor(CreateFileW(L"NUL", GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

const char *const temporary_folder_variable = "TMP";

Descriptor scratch_file(std::string &folder_path) noexcept {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    folder_path.clear();
    if (length == 0 || length > MAX_PATH) {
        if (length > MAX_PATH) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    if (bytes > 0) {
        try {
            folder_path.resize(static_cast<std::size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(length), &folder_path[0],
                                bytes, nullptr, nullptr);
        } catch (...) {
            folder_path.clear();
        }
    }
    // A fresh name, created exclusively (an existing file of that name is
    // never opened), shared with no one, gone once closed.
    for (int attempt = 0; attempt < 100; ++attempt) {
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        const unsigned long long randomness =
            (static_cast<unsigned long long>(counter.QuadPart) ^
             (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
             (static_cast<unsigned long long>(GetCurrentThreadId()) << 48)) *
            0x9e3779b97f4a7c15ull;
        wchar_t name[MAX_PATH + 48];
        std::swprintf(name, sizeof name / sizeof name[0], L"%lskorin-encrypt-%016llx.tmp", folder,
                      randomness + static_cast<unsigned long long>(attempt));
        const HANDLE file =
            CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) return Descriptor(file);
        if (GetLastError() != ERROR_FILE_EXISTS) return {};
    }
    return {};
}

bool make_pipe(Descriptor &read_end, Descriptor &write_end) noexcept {
    HANDLE ends[2];
    if (!CreatePipe(&ends[0], &ends[1], nullptr, 0)) return false;
    read_end = Descriptor(ends[0]);
    write_end = Descriptor(ends[1]);
    return true;
}

// An anonymous pipe's buffer is the system's to size: the rekey always
// decrypts on a thread of its own.
std::size_t pipe_capacity(Handle) noexcept { return 0; }
void never_wait_on_writes(Handle) noexcept {}

bool sync_file_system(Handle) noexcept { return false; }
FileIdentity folder_identity(int) noexcept { return {}; }
void sync_folder(int) noexcept {}

const char *const path_separators = "/\\";

std::filesystem::path path_of(const std::string &text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t *>(text.data()), text.size()));
}

std::string text_of(const std::filesystem::path &path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char *>(text.data()), text.size());
}

}  // namespace korin::cli::platform
