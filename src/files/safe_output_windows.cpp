/*
 * Writes an output as a hidden new file beside the target and renames it over the target at the
 * end, so a failure before the rename leaves the old file as it was. SafeOutput::open checks the
 * target, creates the hidden file and sets its access list while it is still empty; the caller
 * then writes through handle_, and commit flushes and hands over to put_in_place for the rename. A
 * device or pipe is opened directly instead, and commit has nothing to do for it. open_ and
 * temporary_made_ record what release must still close and delete, so each is set just after the
 * step it stands for succeeds.
 */
#include <windows.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "files/safe_output.hpp"
#include "files/wide_path.hpp"

namespace korin::files {

namespace {

// For opens that must not get in the way: a new open has to share whatever access the handles
// already open on the file have, and while it lasts it limits later opens to what it shares.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// How long a replacement waits for another program to let go of OUTPUT.
constexpr int replace_attempts = 40;
// With 40 attempts and 50 ms after each refusal, a held file delays the failure by about 2
// seconds.
constexpr DWORD replace_pause_ms = 50;

// Eight bytes for a fresh name (exclusive creation makes any name safe;
// these only make a clash unlikely).
unsigned long long name_randomness() noexcept {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // The process id fills the bits from 32 up and the thread id those from 48 up, so calls in
    // different processes or threads at the same counter value still tend to differ.
    unsigned long long value = static_cast<unsigned long long>(counter.QuadPart) ^
                               (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                               (static_cast<unsigned long long>(GetCurrentThreadId()) << 48) ^
                               reinterpret_cast<unsigned long long>(&counter);
    // Brings high bits down before the multiplication, which carries differences only upwards.
    // Both steps can be undone modulo 2^64, so two different values never end up as the same name.
    value ^= value >> 31;
    return value * 0x9e3779b97f4a7c15ull;
}

// The folder must be empty or end in its separator, as nothing is put between: "out\" and "a.bin"
// give "out\.a.bin." followed by 16 hex digits and ".tmp".
std::wstring fresh_name(const std::wstring &folder, const std::wstring &name) {
    // The suffix takes 1 + 16 + 4 = 21 units and the terminator one more, which fits in 24.
    wchar_t suffix[24];
    std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".%016llx.tmp", name_randomness());
    // At most 120 units of the name, never half of a surrogate pair.
    std::size_t kept = name.size() < 120 ? name.size() : 120;
    // If the 120th unit of a longer name is a high surrogate, its partner would be cut off, so 119
    // units are kept. A name that fits whole is not touched.
    if (kept < name.size() && name[kept - 1] >= 0xD800 && name[kept - 1] <= 0xDBFF) --kept;
    return folder + L"." + name.substr(0, kept) + suffix;
}

// The access control functions of advapi32, loaded when first needed, all
// or none, so that the DLL imports only KERNEL32 and the C runtime.
struct Security {
    BOOL(WINAPI *get_object)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, DWORD, LPDWORD);
    BOOL(WINAPI *set_object)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);
    BOOL(WINAPI *open_thread_token)(HANDLE, DWORD, BOOL, PHANDLE);
    BOOL(WINAPI *open_process_token)(HANDLE, DWORD, PHANDLE);
    BOOL(WINAPI *token_information)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
    BOOL(WINAPI *initialize_descriptor)(PSECURITY_DESCRIPTOR, DWORD);
    BOOL(WINAPI *initialize_acl)(PACL, DWORD, DWORD);
    BOOL(WINAPI *add_allowed)(PACL, DWORD, DWORD, PSID);
    BOOL(WINAPI *set_dacl)(PSECURITY_DESCRIPTOR, BOOL, PACL, BOOL);
    BOOL(WINAPI *set_control)
    (PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL, SECURITY_DESCRIPTOR_CONTROL);
    DWORD(WINAPI *sid_length)(PSID);
};

// The type to cast to is deduced from the field, and nothing checks it against the real function:
// the name and the field's signature must agree. The step through void (*)() is the neutral
// function type that GCC accepts without a cast warning.
template <typename Function>
bool load(HMODULE module, const char *name, Function &function) {
    const FARPROC address = GetProcAddress(module, name);
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    return address != nullptr;
}

const Security *security() noexcept {
    // The initializer of a local static runs once, and other threads that arrive meanwhile wait
    // for it. A failure is remembered too: later calls return null without trying again.
    static const Security *const loaded = []() -> const Security * {
        static Security functions{};
        // The module is not freed, because the pointers taken from it stay in use until the
        // process ends.
        const HMODULE advapi = LoadLibraryW(L"advapi32.dll");
        if (advapi == nullptr) return nullptr;
        // The chain stops at the first function not found; the half-filled table is then never
        // handed out.
        const bool all =
            load(advapi, "GetKernelObjectSecurity", functions.get_object) &&
            load(advapi, "SetKernelObjectSecurity", functions.set_object) &&
            load(advapi, "OpenThreadToken", functions.open_thread_token) &&
            load(advapi, "OpenProcessToken", functions.open_process_token) &&
            load(advapi, "GetTokenInformation", functions.token_information) &&
            load(advapi, "InitializeSecurityDescriptor", functions.initialize_descriptor) &&
            load(advapi, "InitializeAcl", functions.initialize_acl) &&
            load(advapi, "AddAccessAllowedAce", functions.add_allowed) &&
            load(advapi, "SetSecurityDescriptorDacl", functions.set_dacl) &&
            load(advapi, "SetSecurityDescriptorControl", functions.set_control) &&
            load(advapi, "GetLengthSid", functions.sid_length);
        return all ? &functions : nullptr;
    }();
    return loaded;
}

// Errors of a file system that keeps no access control lists.
bool unsupported(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Gives the file `to` the access control list of the file `from`: 0, or
// the system's error.
DWORD copy_dacl(const Security &api, HANDLE from, HANDLE to) {
    DWORD size = 0;
    // Asks for the size alone: this call is expected to fail for want of a buffer and to leave the
    // number of bytes needed in size. A size still zero means that it failed for another reason.
    api.get_object(from, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    if (size == 0) return GetLastError();
    std::vector<unsigned char> descriptor(size);
    // Reading needs READ_CONTROL on `from` and writing needs WRITE_DAC on `to`, so the callers'
    // CreateFileW flags must include them.
    if (!api.get_object(from, DACL_SECURITY_INFORMATION, descriptor.data(), size, &size) ||
        !api.set_object(to, DACL_SECURITY_INFORMATION, descriptor.data())) {
        return GetLastError();
    }
    return 0;
}

// Gives `file` an access control list of one entry, all access for the user
// it is made for: the thread's if it impersonates one, else the process's.
// 0, or the system's error.
DWORD owner_only_dacl(const Security &api, HANDLE file) {
    HANDLE token = nullptr;
    // TRUE has the access check for opening the token made against the process rather than the
    // impersonated user, who may lack the right to open it.
    if (!api.open_thread_token(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !api.open_process_token(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return GetLastError();
    }
    DWORD size = 0;
    api.token_information(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size ? size : 1);
    const bool known =
        size != 0 && api.token_information(token, TokenUser, user.data(), size, &size);
    // Read before CloseHandle, which may overwrite the last error.
    DWORD error = known ? 0 : GetLastError();
    CloseHandle(token);
    if (!known) return error;
    // Points into the buffer `user`, which must therefore live until the entry has been added
    // below.
    const PSID sid = reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid;
    // ACCESS_ALLOWED_ACE already counts the first four bytes of the SID, so this is four bytes
    // more than needed. A SID of 28 bytes gives 8 + 12 + 28 = 48.
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + api.sid_length(sid);
    std::vector<unsigned char> acl(acl_size);
    SECURITY_DESCRIPTOR descriptor{};
    const PACL list = reinterpret_cast<PACL>(acl.data());
    // The order matters: the list is initialized before its entry is added, and the descriptor
    // before the list is attached. The descriptor only points to the list, so `acl` must outlive
    // set_object. SE_DACL_PROTECTED keeps inheritable entries of the folder from being added to
    // the list.
    if (!api.initialize_acl(list, acl_size, ACL_REVISION) ||
        !api.add_allowed(list, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !api.initialize_descriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !api.set_dacl(&descriptor, TRUE, list, FALSE) ||
        !api.set_control(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) ||
        !api.set_object(file, DACL_SECURITY_INFORMATION, &descriptor)) {
        return GetLastError();
    }
    return 0;
}

// Whether another handle holds `path` open for its data: an open that
// shares nothing is refused then.
bool held_open(const std::wstring &path) {
    const HANDLE probe = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        // Closed at once, since the probe shares nothing and would itself block the next rename.
        CloseHandle(probe);
        return false;
    }
    // Any other refusal, such as a missing right to read, counts as not held, so the caller does
    // not wait for something that waiting cannot change.
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// The folder part of a UTF-8 path, as a message shows it.
std::string folder_of(const std::string &path) {
    // "out\a.bin" gives "out", "a.bin" gives "." and "/a.bin" gives "/". The result is for
    // display; files are created with the wide folder that open cuts out itself.
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

// The two halves of the index form one number: high 1 and low 2 give 0x100000002. Together with
// the volume's serial number it tells whether two names or handles lead to one file.
FileIdentity identity_from(const BY_HANDLE_FILE_INFORMATION &information) {
    return {
        information.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
        true};
}

// An unknown identity equals nothing, not even another unknown one, so a failed query never passes
// for a match.
bool same(const FileIdentity &a, const FileIdentity &b) {
    return a.known && b.known && a.device == b.device && a.index == b.index;
}

// The identity and link count of the file at `path`, opened for its
// attributes only.
bool look_at(const std::wstring &path, FileIdentity &identity, DWORD &links, DWORD &type) {
    // Asking for attributes alone succeeds even while another handle shares nothing, and
    // FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too. True means that the path could be
    // opened: if the details cannot be read, identity and links keep the values the caller gave
    // them. On false the system's last error is still that of this open.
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
    // MultiByteToWideChar treats a length of zero as an error, so an empty path is answered here
    // as a success; callers that need a name must test for an empty result.
    if (path.empty()) return true;
    // The first call counts and the second converts. Invalid UTF-8 is refused rather than replaced
    // by a substitute character, which could turn it into another file's name. With the length
    // given, no terminator is counted: "é.txt" has 6 bytes and gives 5 units.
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

std::string system_reason(int error) {
    char text[256];
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       text, sizeof text, nullptr);
    // Without English texts installed, language 0 lets the system choose one. Inserts are ignored
    // in both calls because there are no arguments for placeholders such as %1.
    if (length == 0) {
        length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    }
    // System texts end in a full stop and a line break, while the callers go on with "; ...":
    // "Access is denied.\r\n" becomes "Access is denied".
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == '.' || text[length - 1] == ' ')) {
        --length;
    }
    if (length == 0) return "error " + std::to_string(error);
    return std::string(text, length);
}

SafeOutput &SafeOutput::operator=(SafeOutput &&other) noexcept {
    if (this != &other) {
        // What this object still holds is deleted and closed first, as its names and handle are
        // about to be overwritten. The flags of `other` are then cleared, so that its own release
        // neither deletes the file nor closes the handle taken over; its stale handle_ no longer
        // counts once open_ is false.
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

// Deletion comes before closing, so an abandoned file does not stay behind under its hidden name
// between the two. After a successful rename temporary_made_ is false and the finished output is
// not touched. Calling this twice does nothing more.
void SafeOutput::release() noexcept {
    // Still open here, and shared for deletion only: removed when closed.
    if (temporary_made_) DeleteFileW(wide_temporary_.c_str());
    temporary_made_ = false;
    if (open_) CloseHandle(handle_);
    open_ = false;
    kind_ = Kind::none;
}

// Folders are reached by path here and no descriptor of one is kept, which -1 tells the caller.
int SafeOutput::folder() const noexcept { return -1; }

Fault SafeOutput::open(const std::string &path, const FileIdentity &input,
                       const OutputRules &rules) {
    release();
    shown_ = quoted(path);
    if (!wide_path(path, wide_path_) || wide_path_.empty()) {
        // An empty path converts without an error, so it is given a code of its own; for invalid
        // UTF-8 the conversion has left one.
        const int error = wide_path_.empty() && path.empty() ? ERROR_PATH_NOT_FOUND
                                                             : static_cast<int>(GetLastError());
        return output_fault(error, system_reason(error));
    }
    // The folder keeps its separator: "out\a.bin" splits into "out\" and "a.bin", and a bare name
    // leaves the folder empty. The hidden file thus lands in the target's folder, hence on its
    // volume, which the rename needs because it is not allowed to copy.
    std::size_t slash = wide_path_.size();
    while (slash > 0 && !is_slash(wide_path_[slash - 1])) --slash;
    const std::wstring folder = wide_path_.substr(0, slash);
    const std::wstring name = wide_path_.substr(slash);
    if (name.empty() || name == L"." || name == L"..")
        return output_fault(ERROR_DIRECTORY, "it is a folder");

    // This may fail where look_at succeeds, so each later use tests for INVALID_FILE_ATTRIBUTES
    // first; that value has all bits set and would otherwise seem to have every attribute.
    const DWORD attributes = GetFileAttributesW(wide_path_.c_str());
    FileIdentity existing{};
    DWORD links = 1;
    DWORD type = FILE_TYPE_DISK;
    const bool exists = look_at(wide_path_, existing, links, type);
    if (!exists) {
        // Must come straight after look_at, before another call changes the last error.
        // ERROR_FILE_NOT_FOUND means that only the last name is missing, the normal case for a new
        // output. With other errors it is unknown whether something is there, so the output is
        // refused.
        const DWORD error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND) {
            return output_fault(static_cast<int>(error),
                                "its folder " + quoted(folder_of(path)) + " does not exist");
        }
        if (error != ERROR_FILE_NOT_FOUND) {
            return output_fault(static_cast<int>(error), system_reason(static_cast<int>(error)));
        }
        if (rules.in_place) return {-2, ERROR_FILE_NOT_FOUND, shown_ + " was removed meanwhile"};
    } else {
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return output_fault(ERROR_DIRECTORY, "it is a folder");
        }
        // Tested before the rules on existing files, as a stream has no old content to protect.
        // Replacing the input in place needs a real file, so that case goes on to the identity
        // test.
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
        // One comparison serves both cases: in place the target must be the input, otherwise it
        // must not be. An identity that could not be read counts as different, so a replacement in
        // place is then refused.
        if (same(existing, input) != rules.in_place) {
            return rules.in_place
                       ? Fault{-2, 0,
                               shown_ +
                                   " was replaced by another file meanwhile; it was left alone"}
                       : Fault{-2, 0,
                               "the output " + shown_ +
                                   " is the input file itself; nothing was written"};
        }
        // The rename moves one name to the new file: of 3 links, the other 2 still lead to the old
        // content. With force this is accepted and recorded in note_.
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
        // Refused before any work is done, and force does not override it.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            return output_fault(ERROR_ACCESS_DENIED, "it is read-only");
        }
        // From here on this decides which attributes and access list the new file gets, and
        // whether the rename may overwrite.
        replaces_ = true;
    }

    // A new file of a fresh name beside OUTPUT, shared with no one but for
    // the rename, and never opened by name again.
    // A replacement keeps the hidden, system and archive attributes.
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    // Hidden and compressed together keep hidden alone. FILE_ATTRIBUTE_NORMAL is valid only by
    // itself, so it is used when none of the three is set.
    const DWORD made_with =
        replaces_ && attributes != INVALID_FILE_ATTRIBUTES && (attributes & kept)
            ? attributes & kept
            : FILE_ATTRIBUTE_NORMAL;
    // Starts as a clash so that the loop is entered. CREATE_NEW reports this same error when the
    // name is taken, and another name is tried; a different error ends the loop at once.
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        wide_temporary_ = fresh_name(folder, name);
        // FILE_SHARE_DELETE is what lets MoveFileExW and DeleteFileW work by name while this
        // handle is open. READ_CONTROL and WRITE_DAC are for the access list set below.
        handle_ = CreateFileW(wide_temporary_.c_str(),
                              GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                              FILE_SHARE_DELETE, nullptr, CREATE_NEW, made_with, nullptr);
        error = handle_ == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
    if (error != 0) {
        return {-2, static_cast<int>(error),
                "cannot create a file beside " + shown_ + ": " +
                    system_reason(static_cast<int>(error)) + "; write " + shown_ + " elsewhere"};
    }
    // Set only now, so that release never closes an invalid handle or deletes a name that was not
    // created here. Failures further down leave the file to release.
    open_ = true;
    temporary_made_ = true;
    kind_ = Kind::file;

    // Its access control list before anything is written: the replaced
    // file's, or for a new plain text its user's only (a new file would take
    // its folder's, often readable by everyone).
    if (!replaces_ && !rules.decrypting) return {};
    // A new cipher text has already returned with the list its folder gives. For the other cases
    // missing functions are an error, since the content might otherwise be readable by more users
    // than intended.
    const Security *api = security();
    if (api == nullptr) {
        return {-2, static_cast<int>(ERROR_PROC_NOT_FOUND),
                "cannot set the permissions of " + shown_ +
                    ": the access control functions are missing; " + left_after_failure()};
    }
    if (replaces_) {
        const HANDLE old =
            CreateFileW(wide_path_.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, share_all, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (old == INVALID_HANDLE_VALUE) {
            error = GetLastError();
        } else {
            // The path may lead to another file by now, so the list is copied only if this handle
            // is the file examined above. The handle stays with one file, so the comparison and
            // the copy concern the same one.
            error = same(identity_of(old), existing) ? copy_dacl(*api, old, handle_) : 0;
            const bool swapped = !same(identity_of(old), existing);
            CloseHandle(old);
            if (swapped) {
                return {-2, 0,
                        shown_ + " was replaced by another file meanwhile; it was left alone"};
            }
        }
    } else {
        error = owner_only_dacl(*api, handle_);
    }
    // A file system without access lists has none to set, so the file is used as created. Other
    // errors stop here, while the file is still empty.
    if (error != 0 && !unsupported(error)) {
        return {-2, static_cast<int>(error),
                "cannot set the permissions of " + shown_ + ": " +
                    system_reason(static_cast<int>(error)) + "; " + left_after_failure()};
    }
    return {};
}

Fault SafeOutput::commit(bool synced) {
    if (kind_ == Kind::stream) return {};
    // Flushed before the rename, so that after a power failure the target's name does not lead to
    // content that never reached the disk. With `synced` true this step is skipped.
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
    // If nothing existed when open looked, the rename may not overwrite: a file that has appeared
    // since makes it fail and is kept. MOVEFILE_WRITE_THROUGH waits until the move is on disk.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaces_ ? MOVEFILE_REPLACE_EXISTING : 0);
    // Taken now: after the rename some systems no longer tell the volume of
    // the handle.
    const FileIdentity written = identity_of(handle_);
    DWORD error = 0;
    bool held = false;
    for (int attempt = 0; attempt < replace_attempts; ++attempt) {
        if (MoveFileExW(wide_temporary_.c_str(), wide_path_.c_str(), flags)) {
            error = 0;
            break;
        }
        // Saved before held_open, whose own calls change the last error. If the folder itself
        // denies access, the probe finds no other holder and the loop ends without waiting.
        error = GetLastError();
        // Access denied may also mean that another program holds OUTPUT
        // open: an open that shares nothing tells which.
        held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
               (error == ERROR_ACCESS_DENIED && replaces_ && held_open(wide_path_));
        if (!held) break;
        Sleep(replace_pause_ms);
    }
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return failed(static_cast<int>(error), "it was changed by someone else meanwhile");
    }
    if (error != 0 && held) {
        // Reported as a sharing violation even if the last attempt returned access denied, so the
        // code agrees with the message.
        return failed(ERROR_SHARING_VIOLATION,
                      "another program holds it open; close that program and try again");
    }
    if (error != 0) return failed(static_cast<int>(error), system_reason(static_cast<int>(error)));
    // The hidden name is gone, so release must no longer delete it, even if the check below fails.
    temporary_made_ = false;
    FileIdentity placed{};
    DWORD links = 0;
    DWORD type = 0;
    // The path is opened afresh and must lead to the file written. handle_ is still open here, so
    // the file's index cannot have passed to another file.
    if (!look_at(wide_path_, placed, links, type) || !same(placed, written)) {
        return {
            -2, 0,
            "the output " + shown_ + " was replaced by someone else right after it was written"};
    }
    // Until this close other programs cannot open the output for reading, because the handle
    // shares deletion alone.
    CloseHandle(handle_);
    open_ = false;
    return {};
}

}  // namespace korin::files
