// The program's files at the level of the system: descriptors on POSIX,
// handles on Windows, each path looked up once and everything after that done
// through what the look-up opened. The safe writing of outputs is the core's
// (files/safe_output.hpp); this is what the program does around it: inputs,
// standard streams, copies of streams, the pipe of a rekey, and syncing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "files/safe_output.hpp"
#include "platform/file.hpp"

namespace korin::cli::platform {

using Handle = korin::File::Handle;
using korin::StopRequest;
using korin::files::FileIdentity;

// The value of no handle at all.
Handle no_handle() noexcept;
Handle standard_input() noexcept;
Handle standard_output() noexcept;
Handle standard_error() noexcept;

// The system's error of the call that failed last (errno; GetLastError on
// Windows), and its English text.
int last_error() noexcept;
std::string reason(int error);

// A handle that closes itself.
class Descriptor {
public:
    Descriptor() noexcept : handle_(no_handle()) {}
    explicit Descriptor(Handle handle) noexcept : handle_(handle) {}
    Descriptor(Descriptor &&other) noexcept;
    Descriptor &operator=(Descriptor &&other) noexcept;
    ~Descriptor();
    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != no_handle(); }

private:
    Handle handle_;
};

enum class FileKind { regular, folder, stream };

struct FileStatus {
    FileKind kind = FileKind::stream;
    std::uintmax_t size = 0;  // of a regular file
    FileIdentity identity;
};

// The status of an open file; false (last_error) when it cannot be known.
bool status_of(Handle handle, FileStatus &status) noexcept;
// The status of what `path` names, links followed.
bool status_of_path(const std::string &path, FileStatus &status) noexcept;
// Whether `path` names anything, itself a link or not.
bool names_something(const std::string &path) noexcept;
// Whether this user may read what `path` names without opening it (a FIFO
// or device would see an open); 0 or the system's error.
int check_readable(const std::string &path) noexcept;

// Opens `path` for reading; a folder opens too (its status says what it is).
// With `no_wait` the open does not wait for a FIFO's other end, and
// wait_on_reads() gives the reads their usual waiting afterwards.
Descriptor open_for_reading(const std::string &path, bool no_wait = false) noexcept;
void wait_on_reads(Handle handle) noexcept;
// Whether others than the file's owner may read it (a key file).
bool readable_by_others(Handle handle) noexcept;

// The position of a file that can seek, or -1 (a stream).
std::int64_t position(Handle handle) noexcept;
bool seek(Handle handle, std::int64_t offset) noexcept;
// Reads up to `size` bytes: how many, 0 at the end, or -1 with `error` set.
// A read that a signal interrupts is retried unless `stop` is set.
long long read_some(Handle handle, char *buffer, std::size_t size, int &error,
                    const StopRequest *stop = nullptr) noexcept;
// Whether a stop request ends a read of a stream that waits for its writer
// (a signal interrupts it on POSIX). Where it does not (a pipe on Windows,
// whose blocking read Wine cannot cancel), the file commands copy a stream
// input first, by reads that look at the request.
extern const bool stream_reads_stop;
// Writes all `size` bytes; 0 or the system's error.
int write_all(Handle handle, const char *bytes, std::size_t size) noexcept;

// Where bytes are thrown away (to learn a checksum), and its name.
Descriptor null_output() noexcept;
extern const char *const null_device;
// A file without a name (or one removed once closed) in the folder of
// temporary files, its owner's only, for data this process reads back
// itself. `folder` tells which folder, for a message.
Descriptor scratch_file(std::string &folder) noexcept;
// The variable that chooses that folder, for a message.
extern const char *const temporary_folder_variable;

// A pipe, both ends closed on exec; false (last_error) on failure.
bool make_pipe(Descriptor &read_end, Descriptor &write_end) noexcept;
// How many bytes the pipe holds before a write waits; 0 when unknown.
std::size_t pipe_capacity(Handle write_end) noexcept;
// A write that finds the pipe full fails instead of waiting.
void never_wait_on_writes(Handle write_end) noexcept;

// Syncs the whole file system of `file`; false where that cannot be done
// (then each file is synced on its own).
bool sync_file_system(Handle file) noexcept;
// An output's folder as the core opened it (files/safe_output.hpp), or -1.
FileIdentity folder_identity(int folder) noexcept;
void sync_folder(int folder) noexcept;

// What separates the parts of a path.
extern const char *const path_separators;

// A command-line path (UTF-8 on Windows) as the file system library takes
// it, and back.
std::filesystem::path path_of(const std::string &text);
std::string text_of(const std::filesystem::path &path);

}  // namespace korin::cli::platform
