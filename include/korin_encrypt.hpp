// korin_encrypt for C++: strings, paths and exceptions over the C interface
// of korin_encrypt_safe (link korin_encrypt_safe; korin::version() also
// needs korin_encrypt).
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

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "korin_encrypt.h"
#include "korin_encrypt_safe.h"

namespace korin {

// The operations; the meaning of a result code depends on the operation.
enum class operation { encrypt, decrypt, compare, encrypt_file, decrypt_file };

// Error value for a key or text that holds a NUL byte, which the C interface
// would take as its end. The library's own result codes are -1 to -6.
inline constexpr int embedded_nul = KORIN_SAFE_HOLDS_NUL;
// Error value for a path that holds a NUL byte.
inline constexpr int path_nul = KORIN_SAFE_PATH_HOLDS_NUL;
// Error value of decrypt and matches for a cipher text that is not 6 + 2n
// hexadecimal digits (white space around it aside).
inline constexpr int not_a_cipher_text = KORIN_SAFE_NOT_A_CIPHER_TEXT;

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

// The start of the message of a code that the operation never gives.
inline constexpr char unexpected_code[] = "unexpected result code";

// What `op` means by `code` (the core's table), or nullptr for a code it
// never gives. A path holding a NUL byte reads the same whatever the operation.
inline const char *failure_text(operation op, int code) noexcept {
    if (code == path_nul) return korin_safe_result_message(KORIN_SAFE_DECRYPT_FILE, code);
    return korin_safe_result_message(static_cast<int>(op), code);
}

// One category per operation, so that a code's message is the one that
// operation means by it.
class operation_category final : public std::error_category {
public:
    constexpr explicit operation_category(operation op) noexcept : op_(op) {}
    const char *name() const noexcept override { return names[static_cast<int>(op_)].category; }
    std::string message(int code) const override {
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

// The words of a failed file operation, as the core tells them.
struct file_failure_words {
    std::string_view text;
};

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
    // A failed file operation as the core tells it: `words` say what happened
    // to which file; `file` (may be empty) is the file the system refused.
    error(operation op, int code, const std::filesystem::path &file, std::error_code reason,
          file_failure_words words)
        : std::system_error(code, category(op)),
          op_(op),
          path_(file.empty() ? nullptr : std::make_shared<const std::filesystem::path>(file)),
          reason_(reason),
          text_(prefix(op) + std::string(words.text) + " (" + std::to_string(code) + ")") {}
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

inline void check(operation op, std::int32_t code, const char *reason = "") {
    if (code != KORIN_OK) throw error(op, code, reason);
}

// A path as the core takes it: UTF-8 on every platform.
inline std::string utf8_path(const std::filesystem::path &path) {
#if defined(__cpp_char8_t)
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.u8string();
#endif
}

template <typename FileCall>
void file_operation(operation op, FileCall call, const std::filesystem::path &input,
                    const std::filesystem::path &output, std::string_view key) {
    const std::string input_path = utf8_path(input);
    const std::string output_path = utf8_path(output);
    int system_error = 0;
    char message[KORIN_SAFE_MESSAGE_SIZE];
    const std::int32_t code =
        call(input_path.data(), input_path.size(), output_path.data(), output_path.size(),
             key.data(), key.size(), 0, &system_error, message, sizeof message);
    if (code == KORIN_OK) return;
    const bool system = code == KORIN_FILE_INPUT_FAILED || code == KORIN_FILE_OUTPUT_FAILED;
#ifdef _WIN32
    const std::error_category &reasons = std::system_category();
#else
    const std::error_category &reasons = std::generic_category();
#endif
    throw error(
        op, code,
        !system                           ? std::filesystem::path()
        : code == KORIN_FILE_INPUT_FAILED ? input
                                          : output,
        system && system_error != 0 ? std::error_code(system_error, reasons) : std::error_code(),
        file_failure_words{message});
}

}  // namespace detail

// Encrypts `plain` under `key` into a cipher text of 6 + 2n lowercase
// hexadecimal digits.
inline std::string encrypt(std::string_view plain, std::string_view key) {
    std::string cipher(KORIN_SAFE_CIPHER_TEXT_SIZE(plain.size()), '\0');
    std::size_t length = 0;
    detail::check(operation::encrypt,
                  korin_safe_encrypt(plain.data(), plain.size(), key.data(), key.size(),
                                     cipher.data(), cipher.size(), &length));
    cipher.resize(length);
    return cipher;
}

// Decrypts `cipher` under `key`. White space around the cipher text is
// dropped; unless `options` is lenient, one that is not 6 + 2n hexadecimal
// digits is refused with not_a_cipher_text. Bytes that decode to zero are
// not part of the text, so a text never holds a NUL byte.
inline std::string decrypt(std::string_view cipher, std::string_view key,
                           decrypt_options options = {}) {
    std::string plain(KORIN_SAFE_PLAIN_TEXT_SIZE(cipher.size()), '\0');
    std::size_t length = 0;
    char reason[KORIN_SAFE_REASON_SIZE];
    detail::check(operation::decrypt,
                  korin_safe_decrypt(cipher.data(), cipher.size(), key.data(), key.size(),
                                     options.lenient ? KORIN_SAFE_LENIENT : 0, plain.data(),
                                     plain.size(), &length, reason, sizeof reason),
                  reason);
    plain.resize(length);
    return plain;
}

// Whether `cipher` holds `plain`, ignoring the case of ASCII letters. A wrong
// key or a damaged cipher text is an error, not a "no"; the cipher text is
// taken as by decrypt.
inline bool matches(std::string_view cipher, std::string_view plain, std::string_view key,
                    decrypt_options options = {}) {
    char reason[KORIN_SAFE_REASON_SIZE];
    const std::int32_t code = korin_safe_compare(
        cipher.data(), cipher.size(), plain.data(), plain.size(), key.data(), key.size(),
        options.lenient ? KORIN_SAFE_LENIENT : 0, reason, sizeof reason);
    if (code == KORIN_COMPARE_DIFFERENT) return false;
    detail::check(operation::compare, code, reason);
    return true;
}

// Encrypts the file `input` into the cipher-text file `output` (6 + 2n
// characters). An existing regular `output` is replaced only by the complete
// result, keeping its permission bits when the caller owns it; after a
// failure it is as it was, and no temporary file is left beside it. Another
// user's file planted in a shared folder is never written.
inline void encrypt_file(const std::filesystem::path &input, const std::filesystem::path &output,
                         std::string_view key) {
    detail::file_operation(operation::encrypt_file, korin_safe_encrypt_file, input, output, key);
}

// Decrypts the cipher-text file `input` into `output`, as encrypt_file
// writes its output; a new output is the owner's only (mode 0600).
inline void decrypt_file(const std::filesystem::path &input, const std::filesystem::path &output,
                         std::string_view key) {
    detail::file_operation(operation::decrypt_file, korin_safe_decrypt_file, input, output, key);
}

// The library's version text, "1.05 22/08/2000 PQT".
inline std::string version() {
    char text[KORIN_VERSION_TEXT_SIZE] = {};
    ::encrypt_version(text);
    return std::string(text);
}

}  // namespace korin

#endif  // KORIN_ENCRYPT_HPP
