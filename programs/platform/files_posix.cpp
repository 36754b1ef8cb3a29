/*
 * Wraps POSIX calls on file descriptors, which a Descriptor owns: it closes its number when
 * destroyed and holds -1 when empty. Failed look-ups and opens leave their cause in errno, to be
 * fetched with last_error() before another call changes it, while read_some, write_all and
 * check_readable hand the error number over themselves.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/files.hpp"

namespace korin::cli::platform {

namespace {

void fill(const struct stat &from, FileStatus &status) noexcept {
    status.kind = S_ISREG(from.st_mode)   ? FileKind::regular
                  : S_ISDIR(from.st_mode) ? FileKind::folder
                                          : FileKind::stream;
    status.size = static_cast<std::uintmax_t>(from.st_size);
    // Inode numbers repeat across file systems, so it takes the device as well to tell two files
    // apart.
    status.identity = {static_cast<std::uint64_t>(from.st_dev),
                       static_cast<std::uint64_t>(from.st_ino), true};
}

}  // namespace

Handle no_handle() noexcept { return -1; }
Handle standard_input() noexcept { return STDIN_FILENO; }
Handle standard_output() noexcept { return STDOUT_FILENO; }
Handle standard_error() noexcept { return STDERR_FILENO; }

int last_error() noexcept { return errno; }
std::string reason(int error) { return std::strerror(error); }

Descriptor::Descriptor(Descriptor &&other) noexcept
    : handle_(std::exchange(other.handle_, no_handle())) {}

Descriptor &Descriptor::operator=(Descriptor &&other) noexcept {
    // Without this check, assigning a descriptor to itself would close the handle it goes on
    // holding.
    if (this != &other) {
        if (handle_ >= 0) close(handle_);
        handle_ = std::exchange(other.handle_, no_handle());
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (handle_ >= 0) close(handle_);
}

bool status_of(Handle handle, FileStatus &status) noexcept {
    struct stat found {};
    if (fstat(handle, &found) != 0) return false;
    fill(found, status);
    return true;
}

bool status_of_path(const std::string &path, FileStatus &status) noexcept {
    struct stat found {};
    if (stat(path.c_str(), &found) != 0) return false;
    fill(found, status);
    return true;
}

bool names_something(const std::string &path) noexcept {
    struct stat found {};
    // lstat does not follow a link, so one whose target is gone still counts.
    return lstat(path.c_str(), &found) == 0;
}

int check_readable(const std::string &path) noexcept {
    // AT_EACCESS checks with the effective user and group, as open does, instead of the real ones.
    return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0 ? 0 : errno;
}

Descriptor open_for_reading(const std::string &path, bool no_wait) noexcept {
    return Descriptor(
        open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (no_wait ? O_NONBLOCK : 0)));
}

// Clears O_NONBLOCK; F_SETFL ignores the access mode and leaves close-on-exec alone, as that is a
// descriptor flag.
void wait_on_reads(Handle handle) noexcept { fcntl(handle, F_SETFL, 0); }

bool readable_by_others(Handle handle) noexcept {
    struct stat status {};
    return fstat(handle, &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

std::int64_t position(Handle handle) noexcept { return lseek(handle, 0, SEEK_CUR); }

bool seek(Handle handle, std::int64_t offset) noexcept {
    return lseek(handle, static_cast<off_t>(offset), SEEK_SET) == offset;
}

long long read_some(Handle handle, char *buffer, std::size_t size, int &error,
                    const StopRequest *stop) noexcept {
    for (;;) {
        const ssize_t got = read(handle, buffer, size);
        // The request is looked at only after a signal has interrupted the read; once it is set,
        // the result is -1 with EINTR in `error`.
        if (got < 0 && errno == EINTR && !(stop && stop->load())) continue;
        if (got < 0) error = errno;
        return got;
    }
}

const bool stream_reads_stop = true;

int write_all(Handle handle, const char *bytes, std::size_t size) noexcept {
    // A write may take less than it was given: if 4 of 10 bytes go out, the next one starts at
    // bytes + 4 with 6 left.
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = write(handle, bytes + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        // Without progress the loop would never end, so zero counts as an error.
        if (put == 0) return EIO;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

const char *const null_device = "/dev/null";
Descriptor null_output() noexcept { return Descriptor(open(null_device, O_WRONLY | O_CLOEXEC)); }

const char *const temporary_folder_variable = "TMPDIR";

Descriptor scratch_file(std::string &folder_path) noexcept {
    const char *folder_name = std::getenv("TMPDIR");
    // An empty variable counts as unset, and the folder is named before it is opened, so a message
    // has it on failure too.
    folder_path = folder_name && *folder_name ? folder_name : "/tmp";
    const Descriptor folder(open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure comes back as a negative error number, from either step, and goes into errno below
    // for last_error().
    const int file = folder ? korin::files::scratch_file(folder.get()) : -errno;
    if (file < 0) {
        errno = -file;
        return {};
    }
    return Descriptor(file);
}

bool make_pipe(Descriptor &read_end, Descriptor &write_end) noexcept {
    int ends[2];
    // pipe2 sets close-on-exec as it creates the ends, leaving no moment in which a process
    // started by another thread could inherit them.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read_end = Descriptor(ends[0]);
    write_end = Descriptor(ends[1]);
    return true;
}

std::size_t pipe_capacity(Handle write_end) noexcept {
    const int capacity = fcntl(write_end, F_GETPIPE_SZ);
    return capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
}

// On a full pipe write_all then returns EAGAIN, possibly after part of its bytes went in.
void never_wait_on_writes(Handle write_end) noexcept { fcntl(write_end, F_SETFL, O_NONBLOCK); }

bool sync_file_system(Handle file) noexcept { return syncfs(file) == 0; }

FileIdentity folder_identity(int folder) noexcept {
    FileStatus status;
    // A folder of -1 makes fstat fail, which gives the default identity.
    return status_of(folder, status) ? status.identity : FileIdentity{};
}

void sync_folder(int folder) noexcept { fsync(folder); }

const char *const path_separators = "/";

std::filesystem::path path_of(const std::string &text) { return text; }
std::string text_of(const std::filesystem::path &path) { return path.string(); }

}  // namespace korin::cli::platform
