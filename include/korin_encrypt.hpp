// korin_encrypt for C++: strings, paths and exceptions over the C interface.
//
// Header-only, C++17. Every function either returns its result or throws
// korin::error; nothing is cut short silently: a key or text holding a NUL
// byte (which the C interface would take as its end) is refused, and so is a
// path holding one. The copies of a key made here for the C interface are
// overwritten before their memory is released.
//
//     std::string stored = korin::encrypt("secret text", key);
//     bool same = korin::matches(stored, "SECRET TEXT", key);  // case-insensitive
//     std::string text = korin::decrypt(stored, key);
#ifndef KORIN_ENCRYPT_HPP
#define KORIN_ENCRYPT_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "korin_encrypt.h"

namespace korin {

// The operations; the meaning of a result code depends on the operation.
enum class operation { encrypt, decrypt, compare, encrypt_file, decrypt_file };

// Error value for a key or text that holds a NUL byte, which the C interface
// would take as its end. The library's own result codes are -1 to -6.
inline constexpr int embedded_nul = 100;
// Error value for a path that holds a NUL byte.
inline constexpr int path_nul = 101;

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

// What each operation means by each of its result codes: the one table the
// program's messages are built on, and that the Python package's is checked
// against.
struct failure_message {
    operation op;
    int code;
    const char *text;
};
inline constexpr failure_message failure_messages[] = {
    {operation::encrypt, KORIN_ENCRYPT_KEY_TOO_SHORT, key_too_short},
    {operation::encrypt, KORIN_ENCRYPT_PLAIN_EMPTY, "plain text empty"},
    {operation::decrypt, KORIN_DECRYPT_KEY_TOO_SHORT, key_too_short},
    {operation::decrypt, KORIN_DECRYPT_CIPHER_EMPTY, "cipher text empty"},
    {operation::decrypt, KORIN_DECRYPT_CHECKSUM_MISMATCH, bad_checksum},
    {operation::compare, KORIN_DECRYPT_KEY_TOO_SHORT, key_too_short},
    {operation::compare, KORIN_DECRYPT_CIPHER_EMPTY, "cipher text empty"},
    {operation::compare, KORIN_COMPARE_DIFFERENT, "texts differ"},
    {operation::compare, KORIN_DECRYPT_CHECKSUM_MISMATCH, bad_checksum},
    {operation::encrypt_file, KORIN_FILE_INPUT_FAILED,
     "input file cannot be opened or read, or changed while read"},
    {operation::encrypt_file, KORIN_FILE_OUTPUT_FAILED, output_failed},
    {operation::encrypt_file, KORIN_FILE_KEY_TOO_SHORT, key_too_short},
    {operation::decrypt_file, KORIN_FILE_INPUT_FAILED, "input file cannot be opened or read"},
    {operation::decrypt_file, KORIN_FILE_OUTPUT_FAILED, output_failed},
    {operation::decrypt_file, KORIN_FILE_KEY_TOO_SHORT, key_too_short},
    {operation::decrypt_file, KORIN_FILE_CHECKSUM_MISMATCH,
     "checksum mismatch: wrong key, damaged or truncated cipher-text file"},
};

inline const char *failure_text(operation op, int code) noexcept {
    if (code == embedded_nul) return "key or text holds a NUL byte";
    if (code == path_nul) return "path holds a NUL byte";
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
        if (code == KORIN_OK) return "done";
        if (const char *text = failure_text(op_, code)) return text;
        return "unexpected result code " + std::to_string(code);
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
// embedded_nul, path_nul), code().category() tells which operation produced it.
class error : public std::system_error {
public:
    error(operation op, int code)
        : std::system_error(code, category(op),
                            std::string("korin::") + detail::operation_name(op)),
          op_(op) {}
    operation op() const noexcept { return op_; }
    int result() const noexcept { return code().value(); }

private:
    operation op_;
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

template <typename FileCall>
void file_operation(operation op, FileCall call, const std::filesystem::path &input,
                    const std::filesystem::path &output, std::string_view key) {
    const key_copy key_text(op, key);
    const std::string input_path = narrow_path(op, input);
    const std::string output_path = narrow_path(op, output);
    std::int32_t result = 0;
    check(op, call(input_path.c_str(), output_path.c_str(), key_text.c_str(), &result));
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

// Decrypts `cipher` under `key`. Bytes that decode to zero are not part of
// the text, so a text never holds a NUL byte.
inline std::string decrypt(std::string_view cipher, std::string_view key) {
    detail::refuse_nul(operation::decrypt, cipher);
    const detail::key_copy key_text(operation::decrypt, key);
    const std::string cipher_text(cipher);
    std::string plain(KORIN_PLAIN_TEXT_SIZE(cipher.size()), '\0');
    std::int32_t result = 0;
    detail::check(operation::decrypt,
                  ::decrypt(cipher_text.c_str(), plain.data(), key_text.c_str(), &result));
    plain.resize(plain.find('\0'));
    return plain;
}

// Whether `cipher` holds `plain`, ignoring the case of ASCII letters. A wrong
// key or a damaged cipher text is an error, not a "no".
inline bool matches(std::string_view cipher, std::string_view plain, std::string_view key) {
    detail::refuse_nul(operation::compare, cipher);
    detail::refuse_nul(operation::compare, plain);
    const detail::key_copy key_text(operation::compare, key);
    const std::string cipher_text(cipher), plain_text(plain);
    std::int32_t result = 0;
    const std::int32_t code =
        ::compare(cipher_text.c_str(), plain_text.c_str(), key_text.c_str(), &result);
    if (code == KORIN_COMPARE_DIFFERENT) return false;
    detail::check(operation::compare, code);
    return true;
}

// Encrypts the file `input` into the cipher-text file `output` (6 + 2n
// characters, created or replaced).
inline void encrypt_file(const std::filesystem::path &input, const std::filesystem::path &output,
                         std::string_view key) {
    detail::file_operation(operation::encrypt_file, ::encryptf, input, output, key);
}

// Decrypts the cipher-text file `input` into `output` (created or replaced);
// after a failure the output is left empty, or untouched when `input`
// cannot be opened. Give a new path as `output`, not the original file.
inline void decrypt_file(const std::filesystem::path &input, const std::filesystem::path &output,
                         std::string_view key) {
    detail::file_operation(operation::decrypt_file, ::decryptf, input, output, key);
}

// The library's version text, "1.05 22/08/2000 PQT".
inline std::string version() {
    char text[KORIN_VERSION_TEXT_SIZE] = {};
    ::encrypt_version(text);
    return std::string(text);
}

}  // namespace korin

#endif  // KORIN_ENCRYPT_HPP
