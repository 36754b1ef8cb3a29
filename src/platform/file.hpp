// Files of one call, at the level of the operating system's descriptors
// (handles on Windows): opened in binary mode, closed exactly once on every
// path. Each path is looked up once, when it is opened; everything after that
// goes through the descriptor, so a path that is renamed, removed or turned
// into a link meanwhile cannot redirect a later step to another file.
//
// Every call is retried when a signal interrupts it (a host's handler
// installed without SA_RESTART), and a short read or write goes on with the
// rest, so pipes and FIFOs behave like files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace korin {

// Set by the caller of an operation, from another thread or a signal
// handler, to have it stop at the next block (or interrupted system call).
using StopRequest = std::atomic<bool>;

class File {
public:
#if defined(_WIN32)
    using Handle = HANDLE;
#else
    using Handle = int;
#endif

    static File open_for_reading(const char *path) noexcept;
    // Opens `path` for writing, creating it if needed, without emptying it:
    // it can be compared with the input before anything in it changes.
    static File open_for_writing(const char *path) noexcept;
    // A descriptor that the caller opened and keeps open: used, never closed.
    static File borrow(Handle handle) noexcept;
    // A descriptor that the caller opened and hands over: closed with this.
    static File adopt(Handle handle) noexcept;

    // A file that is not open.
    File() noexcept : handle_{}, open_(false) {}
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;
    ~File() { close(); }

    explicit operator bool() const noexcept { return open_; }
    Handle handle() const noexcept { return handle_; }

    // Whether this is a regular file: it can be truncated and written at any
    // offset. Pipes, FIFOs, sockets and devices are not.
    bool is_regular() const noexcept { return regular_; }
    // Whether reading can start again from the beginning (regular files and
    // seekable devices; not pipes, FIFOs or terminals).
    bool can_rewind() const noexcept;
    // Whether both are the same file: by device and inode (volume serial
    // number and file index on Windows).
    bool is_same_file(const File &other) const noexcept;

    // Reads until `size` bytes are in, the end of the file or an error, which
    // failed() then tells.
    std::size_t read(void *buffer, std::size_t size) noexcept;
    bool failed() const noexcept { return failed_; }
    // The system's error code of the read or write that failed last (errno;
    // GetLastError on Windows); 0 when none failed.
    int error() const noexcept { return error_; }
    // Reads and writes that a signal interrupts end as failures once `stop`
    // is set, instead of being retried.
    void stop_when(const StopRequest *stop) noexcept { stop_ = stop; }
    // Writes all `size` bytes at the current position.
    bool write(const void *buffer, std::size_t size) noexcept;
    // Writes all `size` bytes at offset 0 of a regular file.
    bool write_at_start(const void *buffer, std::size_t size) noexcept;
    bool rewind() noexcept;
    // Empties a regular file through this descriptor; false for any other
    // kind of file, or when that fails.
    bool truncate() noexcept;

    // Closes the file; false if that failed. Further calls do nothing.
    bool close() noexcept;
    // Closes a regular file opened for writing; when closing it reports an
    // error (a write that failed late, as network file systems report it),
    // the file is emptied first, so a damaged output is not left behind.
    // Returns whether the close succeeded.
    bool close_or_empty() noexcept;

private:
    File(Handle handle, bool open) noexcept;

    Handle handle_;
    bool open_;
    bool owned_ = true;
    bool regular_ = false;
    bool failed_ = false;
    int error_ = 0;
    const StopRequest *stop_ = nullptr;
};

}  // namespace korin
