#include "platform/file.hpp"

#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace korin {

File::File(Handle handle, bool open) noexcept : handle_(handle), open_(open) {}

File::File(File &&other) noexcept
    : handle_(other.handle_),
      open_(std::exchange(other.open_, false)),
      owned_(other.owned_),
      regular_(other.regular_),
      failed_(other.failed_),
      error_(other.error_),
      stop_(other.stop_) {}

File &File::operator=(File &&other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        open_ = std::exchange(other.open_, false);
        owned_ = other.owned_;
        regular_ = other.regular_;
        failed_ = other.failed_;
        error_ = other.error_;
        stop_ = other.stop_;
    }
    return *this;
}

#if defined(_WIN32)

namespace {

// Each path is opened once, with every kind of sharing allowed, as the C
// runtime's own streams share their files.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

File::Handle open_handle(const char *path, DWORD access, DWORD disposition) noexcept {
    return CreateFileA(path, access, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

bool seek_to_start(HANDLE handle) noexcept {
    LARGE_INTEGER start{};
    return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

File File::open_for_reading(const char *path) noexcept {
    const HANDLE handle = open_handle(path, GENERIC_READ, OPEN_EXISTING);
    File file(handle, handle != INVALID_HANDLE_VALUE);
    file.regular_ = file.open_ && GetFileType(handle) == FILE_TYPE_DISK;
    return file;
}

File File::borrow(Handle handle) noexcept {
    File file = adopt(handle);
    file.owned_ = false;
    return file;
}

File File::adopt(Handle handle) noexcept {
    File file(handle, handle != INVALID_HANDLE_VALUE);
    file.regular_ = file.open_ && GetFileType(handle) == FILE_TYPE_DISK;
    return file;
}

File File::open_for_writing(const char *path) noexcept {
    // Reading its attributes lets the handle be compared with the input's.
    const HANDLE handle = open_handle(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS);
    File file(handle, handle != INVALID_HANDLE_VALUE);
    file.regular_ = file.open_ && GetFileType(handle) == FILE_TYPE_DISK;
    return file;
}

bool File::can_rewind() const noexcept { return regular_; }

bool File::is_same_file(const File &other) const noexcept {
    BY_HANDLE_FILE_INFORMATION mine;
    BY_HANDLE_FILE_INFORMATION theirs;
    return GetFileInformationByHandle(handle_, &mine) != 0 &&
           GetFileInformationByHandle(other.handle_, &theirs) != 0 &&
           mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
           mine.nFileIndexHigh == theirs.nFileIndexHigh &&
           mine.nFileIndexLow == theirs.nFileIndexLow;
}

std::size_t File::read(void *buffer, std::size_t size) noexcept {
    auto *bytes = static_cast<char *>(buffer);
    std::size_t got = 0;
    while (got < size) {
        DWORD count = 0;
        if (!ReadFile(handle_, bytes + got, static_cast<DWORD>(size - got), &count, nullptr)) {
            // A pipe whose writer has closed reports its end as an error.
            const DWORD error = GetLastError();
            failed_ = error != ERROR_BROKEN_PIPE;
            if (failed_) error_ = static_cast<int>(error);
            break;
        }
        if (count == 0) break;
        got += count;
    }
    return got;
}

bool File::write(const void *buffer, std::size_t size) noexcept {
    const auto *bytes = static_cast<const char *>(buffer);
    while (size > 0) {
        DWORD count = 0;
        if (!WriteFile(handle_, bytes, static_cast<DWORD>(size), &count, nullptr) || count == 0) {
            error_ = static_cast<int>(GetLastError());
            return false;
        }
        bytes += count;
        size -= count;
    }
    return true;
}

// SetFilePointerEx takes 64-bit positions on every architecture, so a file
// over 4 GiB is rewound and rewritten the same way.
bool File::write_at_start(const void *buffer, std::size_t size) noexcept {
    return regular_ && seek_to_start(handle_) && write(buffer, size);
}

bool File::rewind() noexcept { return seek_to_start(handle_); }

bool File::truncate() noexcept {
    return regular_ && seek_to_start(handle_) && SetEndOfFile(handle_) != 0;
}

bool File::close() noexcept {
    if (!open_) return true;
    open_ = false;
    return !owned_ || CloseHandle(handle_) != 0;
}

// A handle's close does not report late write errors.
bool File::close_or_empty() noexcept { return close(); }

#else

namespace {

// Runs `call` again for as long as a signal interrupts it, unless `stop`
// has been set meanwhile.
template <class Call>
auto retry_interrupted(Call call, const StopRequest *stop = nullptr) noexcept {
    auto result = call();
    while (result < 0 && errno == EINTR && !(stop && stop->load())) result = call();
    return result;
}

File::Handle open_descriptor(const char *path, int flags) noexcept {
    return retry_interrupted([&] { return ::open(path, flags | O_CLOEXEC, 0666); });
}

// Writes all `size` bytes of `buffer` through write_some(bytes, count, done),
// which writes part of the `count` bytes at `bytes`, with `done` bytes before
// them already written; a short write goes on with the rest.
// The error of a failed write goes to `error`.
template <class WriteSome>
bool write_whole(const void *buffer, std::size_t size, const StopRequest *stop, int &error,
                 WriteSome write_some) noexcept {
    const auto *bytes = static_cast<const char *>(buffer);
    for (std::size_t done = 0; done < size;) {
        const ssize_t count =
            retry_interrupted([&] { return write_some(bytes + done, size - done, done); }, stop);
        if (count <= 0) {
            error = count < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

bool is_regular_file(int descriptor) noexcept {
    struct stat info {};
    return fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

File File::open_for_reading(const char *path) noexcept {
    const int descriptor = open_descriptor(path, O_RDONLY);
    File file(descriptor, descriptor >= 0);
    file.regular_ = file.open_ && is_regular_file(descriptor);
    return file;
}

File File::borrow(Handle handle) noexcept {
    File file = adopt(handle);
    file.owned_ = false;
    return file;
}

File File::adopt(Handle handle) noexcept {
    File file(handle, handle >= 0);
    file.regular_ = file.open_ && is_regular_file(handle);
    return file;
}

File File::open_for_writing(const char *path) noexcept {
    const int descriptor = open_descriptor(path, O_WRONLY | O_CREAT);
    File file(descriptor, descriptor >= 0);
    file.regular_ = file.open_ && is_regular_file(descriptor);
    return file;
}

bool File::can_rewind() const noexcept { return lseek(handle_, 0, SEEK_CUR) >= 0; }

bool File::is_same_file(const File &other) const noexcept {
    struct stat mine {};
    struct stat theirs {};
    return fstat(handle_, &mine) == 0 && fstat(other.handle_, &theirs) == 0 &&
           mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

std::size_t File::read(void *buffer, std::size_t size) noexcept {
    auto *bytes = static_cast<char *>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t count =
            retry_interrupted([&] { return ::read(handle_, bytes + got, size - got); }, stop_);
        if (count <= 0) {
            failed_ = count < 0;
            if (failed_) error_ = errno;
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    return got;
}

bool File::write(const void *buffer, std::size_t size) noexcept {
    return write_whole(buffer, size, stop_, error_,
                       [&](const char *bytes, std::size_t count, std::size_t) {
                           return ::write(handle_, bytes, count);
                       });
}

bool File::write_at_start(const void *buffer, std::size_t size) noexcept {
    return write_whole(buffer, size, stop_, error_,
                       [&](const char *bytes, std::size_t count, std::size_t done) {
                           return ::pwrite(handle_, bytes, count, static_cast<off_t>(done));
                       });
}

bool File::rewind() noexcept { return lseek(handle_, 0, SEEK_SET) == 0; }

// A file that is already empty is left alone: ext4 takes the truncation of
// a file as the sign of a rewrite and starts writing it back when it is
// closed, which costs a whole-file flush at every new output.
bool File::truncate() noexcept {
    struct stat info {};
    if (!regular_ || fstat(handle_, &info) != 0) return false;
    return info.st_size == 0 || retry_interrupted([&] { return ftruncate(handle_, 0); }) == 0;
}

// Linux releases the descriptor even when close reports EINTR, so close is
// never repeated; an interrupted close is not a failure.
bool File::close() noexcept {
    if (!open_) return true;
    open_ = false;
    return !owned_ || ::close(handle_) == 0 || errno == EINTR;
}

// Each close of a descriptor flushes the file on network file systems and
// reports what failed; a second descriptor taken before the first is closed
// still reaches the file to empty it.
bool File::close_or_empty() noexcept {
    if (!open_ || !regular_ || !owned_) return close();
    const int spare = fcntl(handle_, F_DUPFD_CLOEXEC, 0);
    const bool closed = close();
    if (spare < 0) return closed;
    if (!closed) retry_interrupted([&] { return ftruncate(spare, 0); });
    ::close(spare);
    return closed;
}

#endif

}  // namespace korin
