// korin_encrypt for C++: strings, paths and exceptions over the C interface.
//
// Header-only, C++17. Every function either returns its result or throws
// korin::error; nothing is cut short silently: a key or text holding a NUL
// byte (which the C interface would take as its end) is refused, and so is a
// path holding one, and so is a cipher text that is not 6 + 2n hexadecimal
// digits (unless korin::lenient is given). A file output is replaced only by
// a complete result. The copies of a key made here for the C interface are
// overwritten before their memory is released.
//
//     std::string stored = korin::encrypt("secret text", key);
//     bool same = korin::matches(stored, "SECRET TEXT", key);  // case-insensitive
//     std::string text = korin::decrypt(stored, key);
#ifndef KORIN_ENCRYPT_HPP
#define KORIN_ENCRYPT_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#define KORIN_HPP_LEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#define KORIN_HPP_NOMINMAX
#endif
#include <windows.h>
#ifdef KORIN_HPP_LEAN
#undef WIN32_LEAN_AND_MEAN
#undef KORIN_HPP_LEAN
#endif
#ifdef KORIN_HPP_NOMINMAX
#undef NOMINMAX
#undef KORIN_HPP_NOMINMAX
#endif
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "korin_encrypt.h"

namespace korin {

// The operations; the meaning of a result code depends on the operation.
enum class operation { encrypt, decrypt, compare, encrypt_file, decrypt_file };

// Error value for a key or text that holds a NUL byte, which the C interface
// would take as its end. The library's own result codes are -1 to -6.
inline constexpr int embedded_nul = 100;
// Error value for a path that holds a NUL byte.
inline constexpr int path_nul = 101;
// Error value of decrypt and matches for a cipher text that is not 6 + 2n
// hexadecimal digits (white space around it aside).
inline constexpr int not_a_cipher_text = 102;

// How decrypt and matches take a cipher text. By default one that is not
// 6 + 2n hexadecimal digits is refused with not_a_cipher_text; `lenient`
// gives it to the library as it is, which decodes it by its field rules.
struct decrypt_options {
    bool lenient = false;
};
inline constexpr decrypt_options lenient{true};

namespace detail {

// Each operation's name, and the name of its error category, by operation.
struct operation_names {
    const char *operation;
    const char *category;
};
inline constexpr operation_names names[] = {
    {"encrypt", "korin.encrypt"},           {"decrypt", "korin.decrypt"},
    {"compare", "korin.compare"},           {"encrypt_file", "korin.encrypt_file"},
    {"decrypt_file", "korin.decrypt_file"},
};

inline const char *operation_name(operation op) noexcept {
    return names[static_cast<int>(op)].operation;
}

#define KORIN_HPP_TEXT(x) #x
#define KORIN_HPP_NUMBER(x) KORIN_HPP_TEXT(x)
inline constexpr char key_too_short[] =
    "key shorter than " KORIN_HPP_NUMBER(KORIN_MIN_KEY_LENGTH) " bytes";
#undef KORIN_HPP_NUMBER
#undef KORIN_HPP_TEXT
inline constexpr char bad_checksum[] = "checksum mismatch: wrong key or damaged cipher text";
inline constexpr char output_failed[] =
    "output file cannot be written, or is the input file itself";
inline constexpr char holds_nul[] = "key or text holds a NUL byte";
inline constexpr char path_holds_nul[] = "path holds a NUL byte";
inline constexpr char no_cipher_text[] = "not a cipher text";
// The message of KORIN_OK, and the start of the message of a code that no
// row below gives the operation.
inline constexpr char done[] = "done";
inline constexpr char unexpected_code[] = "unexpected result code";

// What each operation means by each of its result codes, and by the codes of
// an argument refused before the library sees it: the one table of messages.
// The program's messages are built on it, and the build writes each
// binding's and SQL extension's table from it.
struct failure_message {
    operation op;
    int code;
    const char *text;
};
inline constexpr failure_message failure_messages[] = {
    {operation::encrypt, KORIN_ENCRYPT_KEY_TOO_SHORT, key_too_short},
    {operation::encrypt, KORIN_ENCRYPT_PLAIN_EMPTY, "plain text empty"},
    {operation::encrypt, embedded_nul, holds_nul},
    {operation::decrypt, KORIN_DECRYPT_KEY_TOO_SHORT, key_too_short},
    {operation::decrypt, KORIN_DECRYPT_CIPHER_EMPTY, "cipher text empty"},
    {operation::decrypt, KORIN_DECRYPT_CHECKSUM_MISMATCH, bad_checksum},
    {operation::decrypt, embedded_nul, holds_nul},
    {operation::decrypt, not_a_cipher_text, no_cipher_text},
    {operation::compare, KORIN_DECRYPT_KEY_TOO_SHORT, key_too_short},
    {operation::compare, KORIN_DECRYPT_CIPHER_EMPTY, "cipher text empty"},
    {operation::compare, KORIN_COMPARE_DIFFERENT, "texts differ"},
    {operation::compare, KORIN_DECRYPT_CHECKSUM_MISMATCH, bad_checksum},
    {operation::compare, embedded_nul, holds_nul},
    {operation::compare, not_a_cipher_text, no_cipher_text},
    {operation::encrypt_file, KORIN_FILE_INPUT_FAILED,
     "input file cannot be opened or read, or changed while read"},
    {operation::encrypt_file, KORIN_FILE_OUTPUT_FAILED, output_failed},
    {operation::encrypt_file, KORIN_FILE_KEY_TOO_SHORT, key_too_short},
    {operation::encrypt_file, embedded_nul, holds_nul},
    {operation::encrypt_file, path_nul, path_holds_nul},
    {operation::decrypt_file, KORIN_FILE_INPUT_FAILED, "input file cannot be opened or read"},
    {operation::decrypt_file, KORIN_FILE_OUTPUT_FAILED, output_failed},
    {operation::decrypt_file, KORIN_FILE_KEY_TOO_SHORT, key_too_short},
    {operation::decrypt_file, KORIN_FILE_CHECKSUM_MISMATCH,
     "checksum mismatch: wrong key, damaged or truncated cipher-text file"},
    {operation::decrypt_file, embedded_nul, holds_nul},
    {operation::decrypt_file, path_nul, path_holds_nul},
};

inline const char *failure_text(operation op, int code) noexcept {
    // A path holding a NUL byte reads the same whatever the operation.
    if (code == path_nul) return path_holds_nul;
    for (const failure_message &row : failure_messages) {
        if (row.op == op && row.code == code) return row.text;
    }
    return nullptr;
}

// One category per operation, so that a code's message is the one that
// operation means by it.
class operation_category final : public std::error_category {
public:
    constexpr explicit operation_category(operation op) noexcept : op_(op) {}
    const char *name() const noexcept override { return names[static_cast<int>(op_)].category; }
    std::string message(int code) const override {
        if (code == KORIN_OK) return done;
        if (const char *text = failure_text(op_, code)) return text;
        return std::string(unexpected_code).append(" ").append(std::to_string(code));
    }

private:
    operation op_;
};

}  // namespace detail

// The category of `op`'s result codes.
inline const std::error_category &category(operation op) noexcept {
    static const detail::operation_category categories[] = {
        detail::operation_category(operation::encrypt),
        detail::operation_category(operation::decrypt),
        detail::operation_category(operation::compare),
        detail::operation_category(operation::encrypt_file),
        detail::operation_category(operation::decrypt_file),
    };
    return categories[static_cast<int>(op)];
}

// A failed operation: code().value() is the library's result code (or
// embedded_nul, path_nul, not_a_cipher_text), code().category() tells which
// operation produced it. A file the system refused is named by path(), and
// the system's reason is reason(); what() says both, e.g.
// "korin::decrypt_file: cannot read 'x.korin': No such file or directory (-1)".
class error : public std::system_error {
public:
    error(operation op, int code) : error(op, code, std::string_view()) {}
    // `detail` follows the code's message, e.g. why a text is not a cipher text.
    error(operation op, int code, std::string_view detail)
        : std::system_error(code, category(op)),
          op_(op),
          text_(prefix(op) + category(op).message(code) +
                (detail.empty() ? std::string() : ": " + std::string(detail))) {}
    // `doing` is what could not be done with `file` ("cannot read"); an
    // empty `reason` means the system gave none, and the code's message stands in.
    error(operation op, int code, const std::filesystem::path &file, std::error_code reason,
          std::string_view doing)
        : std::system_error(code, category(op)),
          op_(op),
          path_(std::make_shared<const std::filesystem::path>(file)),
          reason_(reason),
          text_(prefix(op) + std::string(doing) + " '" + file.string() +
                "': " + (reason ? reason.message() : category(op).message(code)) + " (" +
                std::to_string(code) + ")") {}
    operation op() const noexcept { return op_; }
    int result() const noexcept { return code().value(); }
    // The file concerned, or an empty path.
    const std::filesystem::path &path() const noexcept {
        static const std::filesystem::path none;
        return path_ ? *path_ : none;
    }
    // The system's reason (std::errc::no_such_file_or_directory, ...), or none.
    std::error_code reason() const noexcept { return reason_; }
    const char *what() const noexcept override { return text_.what(); }

private:
    static std::string prefix(operation op) {
        return std::string("korin::") + detail::names[static_cast<int>(op)].operation + ": ";
    }
    operation op_;
    std::shared_ptr<const std::filesystem::path> path_;
    std::error_code reason_;
    std::runtime_error text_;  // its copies share the text and cannot throw
};

namespace detail {

inline void refuse_nul(operation op, std::string_view text) {
    if (text.find('\0') != std::string_view::npos) throw error(op, embedded_nul);
}

inline void check(operation op, std::int32_t code) {
    if (code != KORIN_OK) throw error(op, code);
}

// Overwrites `size` bytes in a way the compiler may not drop as a dead store.
inline void wipe_bytes(void *bytes, std::size_t size) noexcept {
    volatile auto *volatile_bytes = static_cast<volatile unsigned char *>(bytes);
    for (std::size_t i = 0; i < size; ++i) volatile_bytes[i] = 0;
}

// A NUL-terminated copy of a key for the C interface, overwritten before its
// memory is released, so that no copy made here outlives the call.
class key_copy {
public:
    key_copy(operation op, std::string_view key) : size_(key.size()) {
        refuse_nul(op, key);
        bytes_.reset(new char[size_ + 1]);
        if (size_ != 0) std::memcpy(bytes_.get(), key.data(), size_);
        bytes_[size_] = '\0';
    }
    key_copy(const key_copy &) = delete;
    key_copy &operator=(const key_copy &) = delete;
    ~key_copy() { wipe_bytes(bytes_.get(), size_); }
    const char *c_str() const noexcept { return bytes_.get(); }

private:
    std::size_t size_;
    std::unique_ptr<char[]> bytes_;
};

// A path as the C interface takes it: the native narrow string.
inline std::string narrow_path(operation op, const std::filesystem::path &path) {
    std::string narrow = path.string();
    if (narrow.find('\0') != std::string::npos) throw error(op, path_nul);
    return narrow;
}

// Surrounding spaces, tabs and line ends dropped, as a copy-paste brings them.
inline std::string_view trim_white_space(std::string_view text) noexcept {
    constexpr std::string_view white = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(white);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(white) - first + 1);
}

inline bool is_hex_digit(unsigned char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Why `text` is not 6 + 2n hexadecimal digits, in the program's words, or an
// empty string when it is. The first character that is not a digit wins.
inline std::string cipher_text_fault(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_hex_digit(c)) continue;
        char shown[16];
        if (c > ' ' && c < 0x7f) {
            std::snprintf(shown, sizeof shown, "'%c'", c);
        } else {
            std::snprintf(shown, sizeof shown, "byte 0x%02x", static_cast<unsigned>(c));
        }
        return "character " + std::to_string(i + 1) + " (" + shown + ") is not a hexadecimal digit";
    }
    if (text.size() < KORIN_CIPHER_TEXT_SIZE(0) - 1) return "it is shorter than six characters";
    if (text.size() % 2 != 0) return "it has an odd number of characters";
    return {};
}

// The cipher text given to the library: trimmed, and unless `options` is
// lenient, refused when it is not 6 + 2n hexadecimal digits. An empty one is
// the library's to report.
inline std::string cipher_argument(operation op, std::string_view cipher, decrypt_options options) {
    refuse_nul(op, cipher);
    const std::string_view trimmed = trim_white_space(cipher);
    if (!options.lenient && !trimmed.empty()) {
        const std::string fault = cipher_text_fault(trimmed);
        if (!fault.empty()) throw error(op, not_a_cipher_text, fault);
    }
    return std::string(trimmed);
}

inline std::error_code last_error() noexcept {
#ifdef _WIN32
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
#else
    return std::error_code(errno, std::generic_category());
#endif
}

// Why `input` cannot be read, as the system says it; none when it can be opened.
inline std::error_code input_reason(const std::filesystem::path &input) {
#ifdef _WIN32
    std::error_code reason;
    const std::filesystem::file_status status = std::filesystem::status(input, reason);
    if (reason) return reason;
    if (std::filesystem::is_directory(status)) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    const HANDLE file = ::CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error();
    ::CloseHandle(file);
    return {};
#else
    const int file = ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return last_error();
    struct stat info {};
    const bool folder = ::fstat(file, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(file);
    return folder ? std::make_error_code(std::errc::is_a_directory) : std::error_code();
#endif
}

// 16 random hexadecimal digits for a temporary file's name.
inline std::string random_hex() {
    std::random_device device;
    char digits[17];
    std::snprintf(digits, sizeof digits, "%08x%08x", static_cast<unsigned>(device()),
                  static_cast<unsigned>(device()));
    return digits;
}

#ifndef _WIN32
// The process's file-creation mask, read without changing it where the
// system tells it (Linux), else by setting and restoring it.
inline mode_t creation_mask() {
#ifdef __linux__
    if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "Umask:", 6) == 0) {
                std::fclose(status);
                return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8) & 0777);
            }
        }
        std::fclose(status);
    }
#endif
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}
#endif

// Where a file operation writes, so that an existing output is replaced only
// by a complete result and nothing named is left after a failure. A regular
// (or absent) output is written into a file of no name (Linux O_TMPFILE) that
// gets its name after success, or else into an exclusively created temporary
// file that is renamed over it. Any other kind of output (a FIFO, a device)
// is written directly.
class output_file {
public:
    output_file(operation op, const std::filesystem::path &input,
                const std::filesystem::path &output, bool plain_output)
        : op_(op), output_(output) {
        std::filesystem::path folder = output.parent_path();
        if (folder.empty()) folder = ".";
        const std::string name = output.filename().string();
#ifdef _WIN32
        std::error_code ignored;
        const std::filesystem::file_status status = std::filesystem::status(output, ignored);
        if (std::filesystem::exists(status)) {
            if (std::filesystem::equivalent(input, output, ignored)) {
                throw error(op, KORIN_FILE_OUTPUT_FAILED);
            }
            if (!std::filesystem::is_regular_file(status)) {
                library_path_ = output.string();
                return;
            }
        }
        (void)plain_output;
        for (int attempt = 0;; ++attempt) {
            temporary_ = folder / ("." + name + "." + random_hex() + ".tmp");
            const HANDLE file = ::CreateFileW(temporary_.c_str(), GENERIC_WRITE, 0, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                ::CloseHandle(file);
                break;
            }
            const std::error_code reason = last_error();
            temporary_.clear();
            if (reason.value() != ERROR_FILE_EXISTS || attempt == 16) fail(reason);
        }
        library_path_ = temporary_.string();
#else
        struct stat existing {};
        const std::string output_path = output.string();
        if (::stat(output_path.c_str(), &existing) == 0) {
            struct stat source {};
            if (::stat(input.c_str(), &source) == 0 && source.st_dev == existing.st_dev &&
                source.st_ino == existing.st_ino) {
                throw error(op, KORIN_FILE_OUTPUT_FAILED);
            }
            if (!S_ISREG(existing.st_mode)) {
                library_path_ = output_path;
                return;
            }
            exists_ = true;
        }
        // An output the caller owns keeps its permission bits (less setuid,
        // setgid, sticky); else a plain text is the owner's only.
        if (exists_ && existing.st_uid == ::geteuid()) {
            mode_ = existing.st_mode & 0777;
        } else {
            mode_ = plain_output ? 0600 : 0666 & ~creation_mask();
        }
#if defined(__linux__) && defined(O_TMPFILE)
        descriptor_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (descriptor_ >= 0) {
            library_path_ = "/proc/self/fd/" + std::to_string(descriptor_);
            return;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail(last_error());
#endif
        for (int attempt = 0;; ++attempt) {
            temporary_ = folder / ("." + name + "." + random_hex() + ".tmp");
            const int file = ::open(temporary_.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (file >= 0) {
                struct stat made {};
                ::fstat(file, &made);
                device_ = made.st_dev;
                inode_ = made.st_ino;
                ::close(file);
                break;
            }
            const std::error_code reason = last_error();
            temporary_.clear();
            if (reason != std::errc::file_exists || attempt == 16) fail(reason);
        }
        library_path_ = temporary_.string();
#endif
    }

    output_file(const output_file &) = delete;
    output_file &operator=(const output_file &) = delete;

    ~output_file() {
#ifdef _WIN32
        if (!temporary_.empty()) ::DeleteFileW(temporary_.c_str());
#else
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        if (descriptor_ >= 0) ::close(descriptor_);
#endif
    }

    // The path the library writes to.
    const std::string &library_path() const noexcept { return library_path_; }

    // Puts the complete result in place under the output's name.
    void commit() {
#ifdef _WIN32
        if (temporary_.empty()) return;
        if (!::MoveFileExW(temporary_.c_str(), output_.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            fail(last_error());
        }
        temporary_.clear();
#else
        if (descriptor_ >= 0) {
            if (::fchmod(descriptor_, mode_) != 0 || ::fsync(descriptor_) != 0) fail(last_error());
            if (!exists_) {
                if (::linkat(AT_FDCWD, library_path_.c_str(), AT_FDCWD, output_.c_str(),
                             AT_SYMLINK_FOLLOW) == 0) {
                    return;
                }
                if (errno != EEXIST) fail(last_error());
            }
            const std::filesystem::path folder =
                output_.parent_path().empty() ? "." : output_.parent_path();
            for (int attempt = 0;; ++attempt) {
                temporary_ =
                    folder / ("." + output_.filename().string() + "." + random_hex() + ".tmp");
                if (::linkat(AT_FDCWD, library_path_.c_str(), AT_FDCWD, temporary_.c_str(),
                             AT_SYMLINK_FOLLOW) == 0) {
                    break;
                }
                const std::error_code reason = last_error();
                temporary_.clear();
                if (reason != std::errc::file_exists || attempt == 16) fail(reason);
            }
        } else if (!temporary_.empty()) {
            // The library wrote by name: the file must still be the one made here.
            struct stat now {};
            if (::lstat(temporary_.c_str(), &now) != 0 || !S_ISREG(now.st_mode) ||
                now.st_dev != device_ || now.st_ino != inode_) {
                temporary_.clear();  // not ours to remove
                fail(std::make_error_code(std::errc::file_exists));
            }
            const int file = ::open(temporary_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            if (file < 0) fail(last_error());
            const bool synced = ::fchmod(file, mode_) == 0 && ::fsync(file) == 0;
            const std::error_code reason = last_error();
            ::close(file);
            if (!synced) fail(reason);
        } else {
            return;  // written directly
        }
        if (::rename(temporary_.c_str(), output_.c_str()) != 0) fail(last_error());
        temporary_.clear();
#endif
    }

private:
    [[noreturn]] void fail(std::error_code reason) const {
        throw error(op_, KORIN_FILE_OUTPUT_FAILED, output_, reason, "cannot write");
    }

    operation op_;
    std::filesystem::path output_;
    std::string library_path_;
    std::filesystem::path temporary_;  // a named temporary file while it exists
#ifndef _WIN32
    bool exists_ = false;
    mode_t mode_ = 0600;
    int descriptor_ = -1;  // the file of no name
    dev_t device_ = 0;
    ino_t inode_ = 0;
#endif
};

template <typename FileCall>
void file_operation(operation op, FileCall call, const std::filesystem::path &input,
                    const std::filesystem::path &output, std::string_view key, bool plain_output) {
    const key_copy key_text(op, key);
    const std::string input_path = narrow_path(op, input);
    narrow_path(op, output);
    output_file target(op, input, output, plain_output);
    std::int32_t result = 0;
    const std::int32_t code =
        call(input_path.c_str(), target.library_path().c_str(), key_text.c_str(), &result);
    if (code == KORIN_FILE_INPUT_FAILED) {
        throw error(op, code, input, input_reason(input), "cannot read");
    }
    if (code == KORIN_FILE_OUTPUT_FAILED) {
        std::error_code ignored;
        const bool folder = std::filesystem::is_directory(output, ignored);
        throw error(op, code, output,
                    folder ? std::make_error_code(std::errc::is_a_directory) : std::error_code(),
                    "cannot write");
    }
    check(op, code);
    target.commit();
}

}  // namespace detail

// Encrypts `plain` under `key` into a cipher text of 6 + 2n lowercase
// hexadecimal digits.
inline std::string encrypt(std::string_view plain, std::string_view key) {
    detail::refuse_nul(operation::encrypt, plain);
    const detail::key_copy key_text(operation::encrypt, key);
    const std::string plain_text(plain);
    std::string cipher(KORIN_CIPHER_TEXT_SIZE(plain.size()), '\0');
    std::int32_t result = 0;
    detail::check(operation::encrypt,
                  ::encrypt(plain_text.c_str(), cipher.data(), key_text.c_str(), &result));
    cipher.resize(cipher.find('\0'));
    return cipher;
}

// Decrypts `cipher` under `key`. White space around the cipher text is
// dropped; unless `options` is lenient, one that is not 6 + 2n hexadecimal
// digits is refused with not_a_cipher_text. Bytes that decode to zero are
// not part of the text, so a text never holds a NUL byte.
inline std::string decrypt(std::string_view cipher, std::string_view key,
                           decrypt_options options = {}) {
    const std::string cipher_text = detail::cipher_argument(operation::decrypt, cipher, options);
    const detail::key_copy key_text(operation::decrypt, key);
    std::string plain(KORIN_PLAIN_TEXT_SIZE(cipher_text.size()), '\0');
    std::int32_t result = 0;
    detail::check(operation::decrypt,
                  ::decrypt(cipher_text.c_str(), plain.data(), key_text.c_str(), &result));
    plain.resize(plain.find('\0'));
    return plain;
}

// Whether `cipher` holds `plain`, ignoring the case of ASCII letters. A wrong
// key or a damaged cipher text is an error, not a "no"; the cipher text is
// taken as by decrypt.
inline bool matches(std::string_view cipher, std::string_view plain, std::string_view key,
                    decrypt_options options = {}) {
    const std::string cipher_text = detail::cipher_argument(operation::compare, cipher, options);
    detail::refuse_nul(operation::compare, plain);
    const detail::key_copy key_text(operation::compare, key);
    const std::string plain_text(plain);
    std::int32_t result = 0;
    const std::int32_t code =
        ::compare(cipher_text.c_str(), plain_text.c_str(), key_text.c_str(), &result);
    if (code == KORIN_COMPARE_DIFFERENT) return false;
    detail::check(operation::compare, code);
    return true;
}

// Encrypts the file `input` into the cipher-text file `output` (6 + 2n
// characters). An existing regular `output` is replaced only by the complete
// result, keeping its permission bits when the caller owns it; after a
// failure it is as it was, and no temporary file is left beside it.
inline void encrypt_file(const std::filesystem::path &input, const std::filesystem::path &output,
                         std::string_view key) {
    detail::file_operation(operation::encrypt_file, ::encryptf, input, output, key, false);
}

// Decrypts the cipher-text file `input` into `output`, as encrypt_file
// writes its output; a new output is the owner's only (mode 0600).
inline void decrypt_file(const std::filesystem::path &input, const std::filesystem::path &output,
                         std::string_view key) {
    detail::file_operation(operation::decrypt_file, ::decryptf, input, output, key, true);
}

// The library's version text, "1.05 22/08/2000 PQT".
inline std::string version() {
    char text[KORIN_VERSION_TEXT_SIZE] = {};
    ::encrypt_version(text);
    return std::string(text);
}

}  // namespace korin

#endif  // KORIN_ENCRYPT_HPP
