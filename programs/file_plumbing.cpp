/*
 * Gives the library paths it can open by name and keeps an unfinished output away from its target.
 * prepare_input comes first, prepare_output takes its result, prepare_encryption_input needs both,
 * and commit renames or copies the temporary file after success. Each TemporaryFile holds one slot
 * of a global table, which the signal handler walks to unlink what is in flight. So
 * remove_temporary_files_on_signal must run before the first TemporaryFile, whose constructor
 * throws when it finds no slot, and remember_umask before prepare_output.
 */
#include "file_plumbing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

#include "cli.hpp"

namespace fs = std::filesystem;

namespace korin::cli {

namespace {

// The temporary files in flight, each under a path written before the file
// is created, so that the signal handler only reads prepared memory.
struct Slot {
    std::atomic<bool> claimed{false};  // owned by one TemporaryFile
    std::atomic<bool> armed{false};    // the file may exist: remove it on a signal
    // A fixed array, so the handler can pass it to unlink without touching a std::string that may
    // be changing.
    char path[PATH_MAX];
};
Slot *slots = nullptr;
std::size_t slot_count = 0;
// The value until remember_umask runs.
mode_t process_umask = 022;

constexpr int removing_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Limited to atomics, unlink and raise, which may be called in a signal handler. For an armed slot
// whose file does not exist yet or was already renamed, unlink merely fails.
extern "C" void remove_temporary_files_and_end(int signal_number) {
    for (std::size_t i = 0; i < slot_count; ++i) {
        if (slots[i].armed.load()) unlink(slots[i].path);
    }
    // Reset on entry and not blocked: the signal now ends the program as usual.
    raise(signal_number);
}

std::string quoted(const std::string &path) { return "'" + path + "'"; }

std::string random_suffix() {
    static std::atomic<unsigned> counter{0};
    static const unsigned long long seed = std::random_device{}();
    // The counter tells calls within one process apart, the process id tells processes apart. A
    // name that still collides is caught by O_EXCL in the constructor of TemporaryFile.
    std::mt19937_64 mix(seed ^ (static_cast<unsigned long long>(getpid()) << 32) ^ counter++);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(mix()));
    return text;
}

// A character device such as /dev/null counts as a stream, so it is written to and not replaced by
// a renamed file.
bool is_stream(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode); }

fs::path temporary_folder() {
    const char *folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder && *folder ? fs::path(folder) : fs::path("/tmp");
}

// Copies everything from `from` to `to`; false on a read or write failure.
bool copy_all(int from, int to) {
    char block[64 * 1024];
    for (;;) {
        const ssize_t got = read(from, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        // A write may take only part of the block: if 4096 of 65536 bytes go out, the next write
        // starts at block + 4096 with 61440 left.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, block + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += put;
        }
    }
}

}  // namespace

void remove_temporary_files_on_signal(std::size_t in_flight) {
    slots = new Slot[in_flight];  // lives as long as the handlers
    slot_count = in_flight;
    // Installed after the table is filled in, since a signal may arrive as soon as sigaction
    // returns.
    for (int signal_number : removing_signals) {
        struct sigaction action {};
        action.sa_handler = remove_temporary_files_and_end;
        // Without SA_RESETHAND the raise in the handler would enter the handler again instead of
        // ending the program.
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

void remember_umask() {
    // The umask can only be read by setting it, so 077 holds for a moment; a file that another
    // thread created just then would get too narrow a mode.
    process_umask = umask(077);
    umask(process_umask);
}

TemporaryFile::TemporaryFile(const fs::path &folder, const std::string &name, mode_t mode,
                             int status) {
    for (slot_ = 0; slot_ < slot_count; ++slot_) {
        bool expected = false;
        // The atomic exchange keeps two threads from taking the same slot. A claimed slot is
        // ignored by the handler until it is armed.
        if (slots[slot_].claimed.compare_exchange_strong(expected, true)) break;
    }
    if (slot_ == slot_count) {
        slot_ = no_slot;
        throw Failure(exit_unexpected, "too many temporary files at once");
    }
    Slot &slot = slots[slot_];
    std::string stem(1, '.');
    // The name is cut to 120 bytes, so the whole file name has at most 1 + 120 + 1 + 16 + 4 = 142.
    stem.append(name, 0, 120).push_back('.');
    int error = 0;
    for (int attempt = 0; attempt < 100 && descriptor_ < 0; ++attempt) {
        path_ = (folder / (stem + random_suffix() + ".tmp")).string();
        // Equal is already too long, as the terminating zero needs a byte of its own.
        if (path_.size() >= sizeof slot.path) {
            error = ENAMETOOLONG;
            break;
        }
        std::memcpy(slot.path, path_.c_str(), path_.size() + 1);
        slot.armed = true;  // before the file exists, so that no signal misses it
        descriptor_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        error = errno;
        if (descriptor_ < 0) slot.armed = false;
        // Only a name that is taken is worth another try with a new suffix; other errors would
        // come back.
        if (descriptor_ < 0 && error != EEXIST) break;
    }
    // The destructor does not run for a constructor that throws, so the slot is given back here.
    if (descriptor_ < 0) {
        slot.claimed = false;
        slot_ = no_slot;
        throw Failure(status, "cannot create a temporary file in " + quoted(folder.string()) +
                                  ": " + std::strerror(error));
    }
    // open() filters its mode through the umask and fchmod does not, so the file gets exactly
    // `mode`.
    fchmod(descriptor_, mode);
}

TemporaryFile::TemporaryFile(TemporaryFile &&other) noexcept
    : slot_(other.slot_),
      descriptor_(other.descriptor_),
      path_(std::move(other.path_)),
      committed_(other.committed_) {
    // The source's destructor returns at once on no_slot, so the file is neither removed nor
    // closed twice. The slot's path stays valid, as the file keeps its name.
    other.slot_ = no_slot;
    other.descriptor_ = -1;
}

TemporaryFile::~TemporaryFile() {
    if (slot_ == no_slot) return;
    // The order matters: the slot stays armed until the file is gone, so a signal in between still
    // removes it, and it is disarmed before it is released, or this thread could disarm a slot
    // that another had just taken.
    if (!committed_) unlink(path_.c_str());
    slots[slot_].armed = false;
    slots[slot_].claimed = false;
    close(descriptor_);
}

void TemporaryFile::commit(const fs::path &target) {
    // Flushed before the rename, so the target's name does not come to stand for data that is not
    // yet on the disk. If either step fails, committed_ stays false and the destructor removes the
    // file.
    if (fsync(descriptor_) != 0 || rename(path_.c_str(), target.c_str()) != 0) {
        throw Failure(exit_output, "cannot put the output in place at " + quoted(target.string()) +
                                       ": " + std::strerror(errno));
    }
    committed_ = true;
}

Input prepare_input(const std::string &path) {
    Input input;
    input.shown = path == "-" ? "standard input" : quoted(path);
    struct stat status {};
    const bool standard = path == "-";
    // Looks at the path without opening it, since opening a FIFO here would wait for its writer.
    if ((standard ? fstat(STDIN_FILENO, &status) : stat(path.c_str(), &status)) != 0) {
        throw Failure(exit_input,
                      "cannot read the input " + input.shown + ": " + std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        throw Failure(exit_input, "cannot read the input " + input.shown + ": it is a folder");
    }
    if (standard && isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s: reading the input from standard input; end it with Ctrl-D\n",
                     program_name);
    }
    input.regular = S_ISREG(status.st_mode);
    input.size = input.regular ? static_cast<std::uintmax_t>(status.st_size) : 0;
    input.library_path = standard ? "/dev/stdin" : path;
    return input;
}

void prepare_encryption_input(Input &input, const Output &output) {
    if (input.regular || output.temporary) return;
    // A pipe, a FIFO or a device cannot be read twice: its bytes go to a
    // private temporary file first.
    const bool standard = input.library_path == "/dev/stdin";
    const int source =
        standard ? STDIN_FILENO : open(input.library_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        throw Failure(exit_input,
                      "cannot read the input " + input.shown + ": " + std::strerror(errno));
    }
    input.spool.emplace(temporary_folder(), "korin-encrypt-input", 0600, exit_input);
    const bool copied = copy_all(source, input.spool->descriptor());
    // Saved before close() can change it.
    const int error = errno;
    if (!standard) close(source);
    if (!copied) {
        throw Failure(exit_input, "cannot copy the input " + input.shown +
                                      " to a temporary file: " + std::strerror(error));
    }
    // From here on the library opens the copy by its path. The copy lives as long as the Input
    // that holds it, so the Input must outlast the encryption.
    input.library_path = input.spool->path();
    input.size = static_cast<std::uintmax_t>(lseek(input.spool->descriptor(), 0, SEEK_END));
}

Output prepare_output(const std::string &path, const Input &input, bool decrypting) {
    Output output;
    // With a umask of 027, a new cipher-text file gets 0666 & ~027 = 0640.
    const mode_t new_mode = decrypting ? 0600 : (0666 & ~process_umask);
    if (path == "-") {
        output.shown = "standard output";
        struct stat status {};
        if (fstat(STDOUT_FILENO, &status) != 0) {
            throw Failure(exit_output,
                          "cannot write to standard output: " + std::string(std::strerror(errno)));
        }
        if (is_stream(status.st_mode)) {
            output.library_path = "/dev/stdout";
            return output;
        }
        // A file opened by the shell: the library would open it anew and
        // empty it, so the output goes there by copy after success.
        output.to_standard_output = true;
        output.temporary.emplace(temporary_folder(), "korin-encrypt-output", 0600, exit_output);
        output.library_path = output.temporary->path();
        return output;
    }
    output.shown = quoted(path);
    std::error_code error;
    // A symbolic link stays in place: its target is replaced.
    output.target =
        fs::is_symlink(path, error) ? fs::weakly_canonical(path, error) : fs::path(path);
    struct stat status {};
    mode_t mode = new_mode;
    if (stat(output.target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            throw Failure(exit_output,
                          "cannot write the output " + output.shown + ": it is a folder");
        }
        if (is_stream(status.st_mode)) {
            output.library_path = output.target.string();
            return output;
        }
        struct stat input_status {};
        // Device and inode are compared rather than paths, so another spelling or a hard link of
        // the input is recognised too.
        if (input.regular && stat(input.library_path.c_str(), &input_status) == 0 &&
            input_status.st_dev == status.st_dev && input_status.st_ino == status.st_ino) {
            throw Failure(exit_output, "the output " + output.shown +
                                           " is the input file itself; nothing was written");
        }
        // A rename asks for write permission on the folder only, so without this test a
        // write-protected file would be replaced.
        if (access(output.target.c_str(), W_OK) != 0) {
            throw Failure(exit_output,
                          "cannot write the output " + output.shown + ": " + std::strerror(errno));
        }
        mode = status.st_mode & 07777;
        output.replaces = true;
    } else if (errno != ENOENT) {
        // ENOENT just means a new output; other errors of the stat above end here.
        throw Failure(exit_output,
                      "cannot write the output " + output.shown + ": " + std::strerror(errno));
    }
    // A bare name such as "out.bin" has no parent path and lies in the current folder.
    const fs::path folder =
        output.target.has_parent_path() ? output.target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error)) {
        throw Failure(exit_output,
                      "cannot write the output " + output.shown + ": its folder does not exist");
    }
    // Created in the target's own folder, because rename cannot move a file to another file
    // system.
    output.temporary.emplace(folder, output.target.filename().string(), mode, exit_output);
    output.library_path = output.temporary->path();
    return output;
}

void commit(Output &output) {
    if (!output.temporary) return;
    if (output.to_standard_output) {
        const int from = output.temporary->descriptor();
        // The temporary file is not marked as committed on this route, so its destructor still
        // removes it after the copy.
        if (lseek(from, 0, SEEK_SET) != 0 || !copy_all(from, STDOUT_FILENO)) {
            throw Failure(exit_output,
                          "cannot write to standard output: " + std::string(std::strerror(errno)));
        }
        return;
    }
    output.temporary->commit(output.target);
}

std::uintmax_t bytes_written(const Output &output) {
    struct stat status {};
    // The size is read through the descriptor opened at creation, while the library writes the
    // same file by its path. A stream has no temporary file and reports 0.
    if (!output.temporary || fstat(output.temporary->descriptor(), &status) != 0) return 0;
    return static_cast<std::uintmax_t>(status.st_size);
}

}  // namespace korin::cli
