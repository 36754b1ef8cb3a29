#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "files/safe_output.hpp"

namespace korin::files {

namespace {

// Links followed by hand before an output is refused, as the kernel allows
// in one lookup (ELOOP).
constexpr int max_links_followed = 40;

// Eight bytes for a fresh name: from the kernel, else from the clock and the
// stack's address (exclusive creation makes any name safe; randomness only
// makes a clash unlikely).
unsigned long long name_randomness() noexcept {
    unsigned long long value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) == sizeof value) return value;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    value = static_cast<unsigned long long>(now.tv_nsec) ^
            (static_cast<unsigned long long>(now.tv_sec) << 30) ^
            reinterpret_cast<unsigned long long>(&value) ^
            (static_cast<unsigned long long>(getpid()) << 48);
    return value * 0x9e3779b97f4a7c15ull;
}

// A hidden name beside `name`, another at each call.
std::string fresh_name(const std::string &name) {
    char suffix[18];
    std::snprintf(suffix, sizeof suffix, ".%016llx", name_randomness());
    std::string fresh(1, '.');
    return fresh.append(name, 0, 120).append(suffix).append(".tmp");
}

bool is_stream_mode(mode_t mode) {
    return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode) || S_ISBLK(mode);
}

FileIdentity identity(const struct stat &status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            true};
}

bool same(const FileIdentity &a, const FileIdentity &b) {
    return a.known && b.known && a.device == b.device && a.index == b.index;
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

std::string folder_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the link `target` read in `folder` is one of /proc's links to an
// open pipe, socket or other object without a path ("pipe:[4711]").
bool is_descriptor_link(int folder, const char *target) {
    if (target[0] == '/' || std::strchr(target, ':') == nullptr) return false;
    struct statfs system {};
    return fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// The unnamed file `file` can be given a name: through linkat's
// AT_EMPTY_PATH (which needs CAP_DAC_READ_SEARCH) or through the process's
// own descriptor link in /proc, which must lead to this very file.
bool self_link_works(int file) {
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
    struct stat through {};
    struct stat direct {};
    return stat(self, &through) == 0 && fstat(file, &direct) == 0 &&
           through.st_dev == direct.st_dev && through.st_ino == direct.st_ino;
}

// Gives the unnamed `file` the name `name` in `folder`; fails with EEXIST
// rather than replace anything. 0 or the errno.
int link_unnamed(int file, int folder, const std::string &name) {
    if (linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
    return linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// A file without a name in `folder`, readable and writable by its owner
// only, that can later be named. Where the file system has no such files (or
// no way to name one), an exclusive new file under a fresh name, which
// `name_used` receives. `new_mode` receives 0666 less the umask, as the
// kernel applied it. -errno on failure.
int create_unnamed(int folder, const std::string &name, std::string &name_used, mode_t &new_mode) {
    const int file = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (file >= 0) {
        struct stat status {};
        // The mode the umask left; then the owner's only until it is done.
        if (fstat(file, &status) == 0 && fchmod(file, 0600) == 0 && self_link_works(file)) {
            new_mode = status.st_mode & 0777;
            return file;
        }
        close(file);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        return -errno;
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

// The umask, without changing it (other threads of the host create files
// meanwhile): as the kernel reports it, else as it applies to a folder made
// and removed again in `folder`.
mode_t creation_mask(int folder) {
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) return mask & 0777;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string probe = fresh_name("umask");
        if (mkdirat(folder, probe.c_str(), 0777) != 0) {
            if (errno == EEXIST) continue;
            break;
        }
        struct stat status {};
        const bool seen = fstatat(folder, probe.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
        unlinkat(folder, probe.c_str(), AT_REMOVEDIR);
        if (seen) return ~status.st_mode & 0777;
        break;
    }
    return 022;
}

}  // namespace

int scratch_file(int folder) {
    const int file = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return file >= 0 ? file : -errno;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = fresh_name("korin-encrypt");
        const int named = openat(folder, candidate.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (named >= 0) {
            unlinkat(folder, candidate.c_str(), 0);  // gone before any byte is in
            return named;
        }
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

FileIdentity identity_of(File::Handle handle) noexcept {
    struct stat status {};
    return fstat(handle, &status) == 0 ? identity(status) : FileIdentity{};
}

std::string system_reason(int error) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
    if (const char *text = strerrordesc_np(error)) return text;
#else
    char text[128];
    if (strerror_r(error, text, sizeof text) == 0) return text;
#endif
    return "error " + std::to_string(error);
}

SafeOutput &SafeOutput::operator=(SafeOutput &&other) noexcept {
    if (this != &other) {
        release();
        kind_ = std::exchange(other.kind_, Kind::none);
        shown_ = std::move(other.shown_);
        name_ = std::move(other.name_);
        folder_path_ = std::move(other.folder_path_);
        folder_ = std::exchange(other.folder_, -1);
        named_temporary_ = std::move(other.named_temporary_);
        other.named_temporary_.clear();
        replaced_ = other.replaced_;
        mode_ = other.mode_;
        owner_ = other.owner_;
        group_ = other.group_;
        handle_ = other.handle_;
        open_ = std::exchange(other.open_, false);
        replaces_ = other.replaces_;
        stream_written_ = other.stream_written_;
        note_ = std::move(other.note_);
    }
    return *this;
}

void SafeOutput::release() noexcept {
    if (!named_temporary_.empty() && folder_ >= 0 && open_) {
        // Removed only while it is still the file written here.
        struct stat now {};
        if (fstatat(folder_, named_temporary_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            same(identity(now), identity_of(handle_))) {
            unlinkat(folder_, named_temporary_.c_str(), 0);
        }
    }
    named_temporary_.clear();
    if (open_) close(handle_);
    open_ = false;
    if (folder_ >= 0) close(folder_);
    folder_ = -1;
    kind_ = Kind::none;
}

int SafeOutput::folder() const noexcept { return folder_; }

Fault SafeOutput::open(const std::string &path, const FileIdentity &input,
                       const OutputRules &rules) {
    release();
    shown_ = quoted(path);
    std::string place = path;
    struct stat folder_status {};
    struct stat status {};
    bool exists = false;
    // A symbolic link stays in place and its target is replaced: each link
    // is followed by hand, so that the rule for planted files applies to it.
    for (int links = 0;; ++links) {
        const std::string name = name_of(place);
        folder_path_ = folder_of(place);
        if (name.empty() || name == "." || name == "..") {
            return output_fault(EISDIR, "it is a folder");
        }
        if (folder_ >= 0) close(folder_);
        folder_ = ::open(folder_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0 || fstat(folder_, &folder_status) != 0) {
            const int error = errno;
            return output_fault(
                error, error == ENOENT || error == ENOTDIR
                           ? "its folder " + quoted(folder_path_) + " does not exist"
                           : "its folder " + quoted(folder_path_) + ": " + system_reason(error));
        }
        name_ = name;
        if (fstatat(folder_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return output_fault(errno, system_reason(errno));
            break;
        }
        if (planted(status, folder_status)) {
            return {-2, EACCES,
                    "the output " + shown_ + " is another user's " + kind_of(status.st_mode) +
                        " in the shared folder " + quoted(folder_path_) +
                        ", which anyone can write to; it was left alone: choose another name"};
        }
        if (rules.derived && !rules.force && links == 0 && !S_ISDIR(status.st_mode)) {
            return {-2, EEXIST,
                    "the output " + shown_ + " exists; it was left alone (" +
                        std::string(rules.force_words) + " replaces it)"};
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            break;
        }
        char target[PATH_MAX];
        const ssize_t length = readlinkat(folder_, name.c_str(), target, sizeof target - 1);
        if (length < 0 || links >= max_links_followed) {
            const int error = length < 0 ? errno : ELOOP;
            return output_fault(error, system_reason(error));
        }
        target[length] = '\0';
        if (is_descriptor_link(folder_, target)) {
            // /dev/stdout and the like end in a process's descriptor of a
            // pipe or socket: that stream is written, as it is.
            const int stream = openat(folder_, name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            struct stat opened {};
            if (stream >= 0 && (fstat(stream, &opened) != 0 || !is_stream_mode(opened.st_mode))) {
                close(stream);
                return output_fault(EINVAL, system_reason(EINVAL));
            }
            return use_stream(stream, identity(opened));
        }
        place = target[0] == '/' ? std::string(target) : folder_path_ + "/" + target;
    }

    // A new plain text is its owner's only; a new cipher text 0666 less the umask.
    bool mode_from_umask = !rules.decrypting;
    mode_ = 0600;
    if (rules.in_place && !exists) return {-2, ENOENT, shown_ + " was removed meanwhile"};
    if (exists) {
        if (S_ISDIR(status.st_mode)) return output_fault(EISDIR, "it is a folder");
        if (is_stream_mode(status.st_mode) && !rules.in_place) {
            // Opened without following a link that replaced it since; it
            // must be the stream looked at.
            return use_stream(
                openat(folder_, name_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC),
                identity(status));
        }
        if (same(identity(status), input) != rules.in_place) {
            return rules.in_place
                       ? Fault{-2, ESTALE,
                               shown_ +
                                   " was replaced by another file meanwhile; it was left alone"}
                       : Fault{-2, 0,
                               "the output " + shown_ +
                                   " is the input file itself; nothing was written"};
        }
        if (status.st_nlink > 1) {
            const std::string links = std::to_string(status.st_nlink);
            if (!rules.force) {
                return {-2, EMLINK,
                        "the output " + shown_ + " has " + links +
                            " hard links, whose other names would keep the old content; it was "
                            "left alone (" +
                            std::string(rules.force_words) + " replaces it)"};
            }
            note_ = shown_ + " had " + links +
                    " hard links: it was replaced, and its other names keep the old content";
        }
        if (faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) != 0) {
            return output_fault(errno, system_reason(errno));
        }
        replaces_ = true;
        replaced_ = identity(status);
        if (status.st_uid == geteuid()) {
            // The caller's own file keeps its permissions and, where the
            // caller may give it, its group; never setuid, setgid or sticky.
            mode_ = status.st_mode & 0777;
            mode_from_umask = false;
            group_ = status.st_gid;
        } else if (geteuid() == 0) {
            // Replaced for its owner by root: it stays the owner's, with
            // the permissions of a new file (another's mode is never lent).
            owner_ = status.st_uid;
            group_ = status.st_gid;
        }
    }

    mode_t unmasked = 0644;
    const int file = create_unnamed(folder_, name_, named_temporary_, unmasked);
    if (file < 0) {
        return {-2, -file,
                "cannot create a file in " + quoted(folder_path_) + ": " + system_reason(-file) +
                    "; write " + shown_ + " elsewhere"};
    }
    handle_ = file;
    open_ = true;
    kind_ = Kind::file;
    if (mode_from_umask) {
        mode_ = named_temporary_.empty() ? unmasked : 0666 & ~creation_mask(folder_);
    }
    return {};
}

Fault SafeOutput::use_stream(int stream, const FileIdentity &looked_at) {
    if (stream < 0) return output_fault(errno, system_reason(errno));
    handle_ = stream;
    open_ = true;
    if (!same(identity_of(stream), looked_at)) return output_fault(ESTALE, system_reason(ESTALE));
    kind_ = Kind::stream;
    return {};
}

Fault SafeOutput::commit(bool synced) {
    const auto failed = [&](const std::string &what, int error) {
        return Fault{-2, error,
                     "cannot " + what + " " + shown_ + ": " + system_reason(error) + "; " +
                         left_after_failure()};
    };
    if (kind_ == Kind::stream) return {};
    if (owner_ != static_cast<unsigned>(-1) || group_ != static_cast<unsigned>(-1)) {
        if (fchown(handle_, owner_, group_) != 0) {
            if (owner_ != static_cast<unsigned>(-1)) {
                return failed("give the owner's name to", errno);
            }
            mode_ &= ~0070u;  // another group than the old one reads nothing
        }
    }
    if (fchmod(handle_, mode_) != 0) return failed("set the permissions of", errno);
    if (!synced && fsync(handle_) != 0) return failed("write", errno);
    if (Fault fault = put_in_place()) return fault;
    if (!synced) fsync(folder_);
    return {};
}

Fault SafeOutput::put_in_place() {
    const auto failed = [&](int error, const std::string &why) {
        return Fault{-2, error,
                     "cannot put the output in place at " + shown_ + ": " + why + "; " +
                         left_after_failure()};
    };
    const FileIdentity written = identity_of(handle_);
    // The file looked at before the work must still be there: anything else
    // was put there meanwhile, and is left alone.
    const auto unchanged = [&] {
        struct stat now {};
        const bool present = fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
        return replaces_ ? present && same(identity(now), replaced_) : !present && errno == ENOENT;
    };
    const auto still_ours = [&](const std::string &name) {
        struct stat now {};
        return fstatat(folder_, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
               same(identity(now), written);
    };
    const char *changed = "it was changed by someone else meanwhile";
    std::string from = named_temporary_;
    if (from.empty()) {
        if (!replaces_) {
            const int error = link_unnamed(handle_, folder_, name_);
            if (error == EEXIST) return failed(error, changed);
            if (error != 0) return failed(error, system_reason(error));
        } else {
            int error = EEXIST;
            for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
                from = fresh_name(name_);
                error = link_unnamed(handle_, folder_, from);
            }
            if (error != 0) return failed(error, system_reason(error));
            named_temporary_ = from;  // removed again unless renamed
        }
    }
    if (!from.empty()) {
        // The hidden name must still be this file, and OUTPUT what it was.
        if (!still_ours(from)) return failed(ESTALE, changed);
        if (!unchanged()) return failed(EEXIST, changed);
        if (renameat(folder_, from.c_str(), folder_, name_.c_str()) != 0) {
            return failed(errno, system_reason(errno));
        }
        named_temporary_.clear();
    }
    if (!still_ours(name_)) {
        return {
            -2, ESTALE,
            "the output " + shown_ + " was replaced by someone else right after it was written"};
    }
    return {};
}

}  // namespace korin::files
