#include "file_places.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "cli.hpp"
#include "read_all.hpp"

namespace fs = std::filesystem;

namespace korin::cli {

namespace {

// Links followed by hand before an output is refused, as the kernel allows
// in one lookup (ELOOP).
constexpr int max_links_followed = 40;

mode_t process_umask = 022;

std::string reason(int error) { return std::strerror(error); }

// Each call gives another name.
std::string random_suffix() {
    static std::atomic<unsigned> counter{0};
    static const unsigned long long seed = std::random_device{}();
    std::mt19937_64 mix(seed ^ (static_cast<unsigned long long>(getpid()) << 32) ^ counter++);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(mix()));
    return text;
}

// A hidden name beside `name`, another at each call.
std::string fresh_name(const std::string &name) {
    std::string fresh(1, '.');
    return fresh.append(name, 0, 120).append(1, '.').append(random_suffix()).append(".tmp");
}

bool is_stream_mode(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode) || S_ISBLK(mode);
}

std::string temporary_folder() {
    const char *folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// A file without a name in `folder`, readable and writable by its owner
// only. Where the file system has no such files, an exclusive new file
// under a fresh name, which `name_used` receives; -errno on failure.
int create_unnamed(int folder, const std::string &name, std::string &name_used) {
    const int file = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return file >= 0 ? file : -errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = fresh_name(name);
        const int named = openat(folder, candidate.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (named >= 0) {
            name_used = candidate;
            return named;
        }
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

// Gives the unnamed `file` the name `name` in `folder`; fails with EEXIST
// rather than replace anything.
int link_unnamed(int file, int folder, const std::string &name) {
    if (linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    // Without CAP_DAC_READ_SEARCH, through the process's own descriptor link.
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    return linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// A file without a name in $TMPDIR; throws Failure(`status`).
Descriptor scratch_file(const std::string &purpose, int status) {
    const std::string folder_path = temporary_folder();
    Descriptor folder(open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string named;
    const int file = folder ? create_unnamed(folder.get(), "korin-encrypt", named) : -errno;
    if (file < 0) {
        throw Failure(status, "cannot create a file in " + quoted(folder_path) + " for " + purpose +
                                  ": " + reason(-file) + "; set TMPDIR to another folder");
    }
    if (!named.empty()) unlinkat(folder.get(), named.c_str(), 0);  // gone before any byte is in
    return Descriptor(file);
}

// Copies everything from `from` to `to`; 0 or the errno of the failure. A
// read that a signal interrupts is retried unless `stop` is set.
int copy_all(int from, int to, const StopRequest *stop = nullptr) {
    return read_all(
        from,
        [to](const char *block, std::size_t got) {
            for (std::size_t done = 0; done < got;) {
                const ssize_t put = write(to, block + done, got - done);
                if (put < 0 && errno == EINTR) continue;
                if (put < 0) return errno;
                if (put == 0) return EIO;
                done += static_cast<std::size_t>(put);
            }
            return 0;
        },
        stop);
}

// The rule the kernel applies with protected_regular, protected_fifos and
// protected_symlinks, whatever this machine's setting: in a sticky folder
// that all can write to, a file that neither the caller nor the folder's
// owner owns may have been planted there, and is never opened.
bool planted(const struct stat &file, const struct stat &folder) {
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return shared && file.st_uid != geteuid() && file.st_uid != folder.st_uid;
}

const char *kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "symbolic link";
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISREG(mode)) return "file";
    return "special file";
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void remember_umask() {
    process_umask = umask(077);
    umask(process_umask);
}

Descriptor::Descriptor(Descriptor &&other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

Descriptor &Descriptor::operator=(Descriptor &&other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (descriptor_ >= 0) close(descriptor_);
}

InputFile open_input(const std::string &path, bool regular_only) {
    InputFile input;
    const bool standard = path == "-";
    input.shown = standard ? "standard input" : quoted(path);
    if (standard) {
        input.descriptor = STDIN_FILENO;
    } else {
        input.owned = Descriptor(
            open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (regular_only ? O_NONBLOCK : 0)));
        input.descriptor = input.owned.get();
    }
    if (input.descriptor < 0 || fstat(input.descriptor, &input.status) != 0) {
        throw Failure(exit_input, "cannot read the input " + input.shown + ": " + reason(errno));
    }
    if (S_ISDIR(input.status.st_mode)) {
        throw Failure(exit_input, "cannot read the input " + input.shown + ": it is a folder");
    }
    if (regular_only && !input.regular()) {
        throw Failure(exit_input,
                      "cannot read the input " + input.shown + ": it is no regular file");
    }
    if (regular_only) fcntl(input.descriptor, F_SETFL, 0);  // reads that wait, as for any file
    if (standard && isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s: reading the input from standard input; end it with Ctrl-D\n",
                     program_name);
    }
    return input;
}

void spool_input(InputFile &input, const StopRequest &stop) {
    input.spool = scratch_file("a copy of " + input.shown, exit_input);
    const int error = copy_all(input.descriptor, input.spool.get(), &stop);
    if (error != 0) {
        throw Failure(exit_input, "cannot copy the input " + input.shown + ": " + reason(error));
    }
    lseek(input.spool.get(), 0, SEEK_SET);
    input.descriptor = input.spool.get();
    fstat(input.descriptor, &input.status);
}

OutputFile::OutputFile(const std::string &path, const InputFile &input, const OutputRules &rules) {
    const mode_t new_mode = rules.decrypting ? 0600 : (0666 & ~process_umask);
    if (path == "-") {
        shown_ = "standard output";
        struct stat status {};
        if (fstat(STDOUT_FILENO, &status) != 0) {
            throw Failure(exit_output, "cannot write to standard output: " + reason(errno));
        }
        if (!S_ISREG(status.st_mode)) {
            kind_ = Kind::stream;
            descriptor_ = STDOUT_FILENO;
            return;
        }
        // A file that the shell opened: written there only after success, by
        // copy from a file without a name, so a failure leaves it as it was.
        kind_ = Kind::copied_to_standard_output;
        file_ = scratch_file("standard output", exit_output);
        descriptor_ = file_.get();
        return;
    }

    shown_ = quoted(path);
    fs::path place(path);
    struct stat folder_status {};
    struct stat status {};
    bool exists = false;
    // A symbolic link stays in place and its target is replaced: each link
    // is followed by hand, so that the rule for planted files applies to it.
    for (int links = 0;; ++links) {
        const std::string name = place.filename().string();
        const fs::path folder_path = place.has_parent_path() ? place.parent_path() : ".";
        if (name.empty() || name == "." || name == "..") {
            throw Failure(exit_output, "cannot write the output " + shown_ + ": it is a folder");
        }
        folder_ = Descriptor(open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder_ || fstat(folder_.get(), &folder_status) != 0) {
            const int error = errno;
            throw Failure(
                exit_output,
                "cannot write the output " + shown_ + ": " +
                    (error == ENOENT || error == ENOTDIR
                         ? "its folder " + quoted(folder_path.string()) + " does not exist"
                         : "its folder " + quoted(folder_path.string()) + ": " + reason(error)));
        }
        name_ = name;
        if (fstatat(folder_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                throw Failure(exit_output,
                              "cannot write the output " + shown_ + ": " + reason(errno));
            }
            break;
        }
        if (planted(status, folder_status)) {
            throw Failure(
                exit_output,
                "the output " + shown_ + " is another user's " + kind_of(status.st_mode) +
                    " in the shared folder " + quoted(folder_path.string()) +
                    ", which anyone can write to; it was left alone: choose another name");
        }
        if (rules.derived && !rules.force && links == 0 && !S_ISDIR(status.st_mode)) {
            throw Failure(exit_output, "the output " + shown_ +
                                           " exists; it was left alone (--force replaces it)");
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            break;
        }
        // A link to a stream (/dev/stdout, /dev/fd/N, a FIFO elsewhere) is
        // written directly, as the stream itself would be.
        struct stat target_status {};
        if (stat(place.c_str(), &target_status) == 0 && is_stream_mode(target_status.st_mode)) {
            use_stream(Descriptor(open(place.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)),
                       target_status);
            return;
        }
        char target[PATH_MAX];
        const ssize_t length = readlinkat(folder_.get(), name.c_str(), target, sizeof target - 1);
        if (length < 0 || links >= max_links_followed) {
            throw Failure(exit_output, "cannot write the output " + shown_ + ": " +
                                           reason(length < 0 ? errno : ELOOP));
        }
        target[length] = '\0';
        const fs::path link_target(target);
        place = link_target.is_absolute() ? link_target : folder_path / link_target;
    }

    mode_ = new_mode;
    if (rules.in_place && !exists) {
        throw Failure(exit_output, shown_ + " was removed meanwhile");
    }
    if (exists) {
        if (S_ISDIR(status.st_mode)) {
            throw Failure(exit_output, "cannot write the output " + shown_ + ": it is a folder");
        }
        if (is_stream_mode(status.st_mode) && !rules.in_place) {
            // Opened without following a link that replaced it since.
            use_stream(Descriptor(openat(folder_.get(), name_.c_str(),
                                         O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC)),
                       status);
            return;
        }
        if (same_file(status, input.status) != rules.in_place) {
            throw Failure(
                exit_output,
                rules.in_place
                    ? shown_ + " was replaced by another file meanwhile; it was left alone"
                    : "the output " + shown_ + " is the input file itself; nothing was written");
        }

        if (status.st_nlink > 1) {
            const std::string links = std::to_string(status.st_nlink);
            if (!rules.force) {
                throw Failure(exit_output, "the output " + shown_ + " has " + links +
                                               " hard links, whose other names would keep the old "
                                               "content; it was left alone (--force replaces it)");
            }
            note_ = shown_ + " had " + links +
                    " hard links: it was replaced, and its other names keep the old content";
        }
        if (faccessat(folder_.get(), name_.c_str(), W_OK, AT_EACCESS) != 0) {
            throw Failure(exit_output, "cannot write the output " + shown_ + ": " + reason(errno));
        }
        replaces_ = true;
        replaced_ = status;
        if (status.st_uid == geteuid()) {
            // The caller's own file keeps its permissions and, where the
            // caller may give it, its group; never setuid, setgid or sticky.
            mode_ = status.st_mode & 0777;
            group_ = status.st_gid;
        } else if (geteuid() == 0) {
            // Replaced for its owner by root: it stays the owner's.
            owner_ = status.st_uid;
            group_ = status.st_gid;
        }
    }

    const int file = create_unnamed(folder_.get(), name_, named_temporary_);
    if (file < 0) {
        const std::string folder_path =
            fs::path(path).has_parent_path() ? fs::path(path).parent_path().string() : ".";
        throw Failure(exit_output, "cannot create a file in " + quoted(folder_path) + ": " +
                                       reason(-file) + "; write " + shown_ + " elsewhere");
    }
    file_ = Descriptor(file);
    descriptor_ = file;
}

void OutputFile::use_stream(Descriptor file, const struct stat &looked_at) {
    struct stat opened {};
    if (!file || fstat(file.get(), &opened) != 0 || !same_file(opened, looked_at)) {
        throw Failure(exit_output,
                      "cannot write the output " + shown_ + ": " + reason(file ? ESTALE : errno));
    }
    file_ = std::move(file);
    kind_ = Kind::stream;
    descriptor_ = file_.get();
}

OutputFile::~OutputFile() {
    if (!named_temporary_.empty() && folder_) unlinkat(folder_.get(), named_temporary_.c_str(), 0);
}

std::string OutputFile::left_after_failure() const {
    switch (kind_) {
        case Kind::file:
            return shown_ + (replaces_ ? " is unchanged" : " was not created");
        case Kind::copied_to_standard_output:
            return "nothing was written to standard output";
        case Kind::stream:
            break;
    }
    return stream_written_ ? "what reached " + shown_ + " is incomplete"
                           : "nothing was written to " + shown_;
}

void OutputFile::commit(bool synced) {
    const auto failed = [&](const std::string &what, int error) {
        return Failure(exit_output, "cannot " + what + " " + shown_ + ": " + reason(error) + "; " +
                                        left_after_failure());
    };
    if (kind_ == Kind::stream) return;
    if (kind_ == Kind::copied_to_standard_output) {
        const int error =
            lseek(descriptor_, 0, SEEK_SET) != 0 ? errno : copy_all(descriptor_, STDOUT_FILENO);
        if (error != 0)
            throw Failure(exit_output, "cannot write to standard output: " + reason(error));
        return;
    }
    if (owner_ != static_cast<uid_t>(-1) || group_ != static_cast<gid_t>(-1)) {
        if (fchown(descriptor_, owner_, group_) != 0) {
            if (owner_ != static_cast<uid_t>(-1)) throw failed("give the owner's name to", errno);
            mode_ &= ~mode_t{070};  // another group than the old one reads nothing
        }
    }
    if (fchmod(descriptor_, mode_) != 0) throw failed("set the permissions of", errno);
    if (!synced && fsync(descriptor_) != 0) throw failed("write", errno);
    put_in_place();
    if (!synced) fsync(folder_.get());
}

void OutputFile::put_in_place() {
    const auto failed = [&](const std::string &why) {
        return Failure(exit_output, "cannot put the output in place at " + shown_ + ": " + why +
                                        "; " + left_after_failure());
    };
    // The file looked at before the work must still be there: anything else
    // was put there meanwhile, and is left alone.
    const auto unchanged = [&] {
        struct stat now {};
        const bool present = fstatat(folder_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
        return replaces_ ? present && same_file(now, replaced_) : !present && errno == ENOENT;
    };
    const char *changed = "it was changed by someone else meanwhile";
    std::string from = named_temporary_;
    if (from.empty()) {
        if (!replaces_) {
            const int error = link_unnamed(descriptor_, folder_.get(), name_);
            if (error == EEXIST) throw failed(changed);
            if (error != 0) throw failed(reason(error));
        } else {
            int error = EEXIST;
            for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
                from = fresh_name(name_);
                error = link_unnamed(descriptor_, folder_.get(), from);
            }
            if (error != 0) throw failed(reason(error));
            named_temporary_ = from;  // removed again unless renamed
        }
    }
    if (!from.empty()) {
        if (!unchanged()) throw failed(changed);
        if (renameat(folder_.get(), from.c_str(), folder_.get(), name_.c_str()) != 0) {
            throw failed(reason(errno));
        }
        named_temporary_.clear();
    }
    struct stat placed {};
    struct stat written {};
    if (fstatat(folder_.get(), name_.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstat(descriptor_, &written) != 0 || !same_file(placed, written)) {
        throw Failure(exit_output, "the output " + shown_ +
                                       " was replaced by someone else "
                                       "right after it was written");
    }
}

}  // namespace korin::cli
