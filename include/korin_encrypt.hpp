// korin_encrypt for C++: strings, paths and exceptions over the C interface.
//
// Header-only, C++17. Every function either returns its result or throws
// korin::error; nothing is cut short silently: a key or text holding a NUL
// byte (which the C interface would take as its end) is refused.
//
//     std::string stored = korin::encrypt("secret text", key);
//     bool same = korin::matches(stored, "SECRET TEXT", key);  // case-insensitive
//     std::string text = korin::decrypt(stored, key);
#ifndef KORIN_ENCRYPT_HPP
#define KORIN_ENCRYPT_HPP

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "korin_encrypt.h"

namespace korin {

// The operations; the meaning of a result code depends on the operation.
enum class operation { encrypt, decrypt, compare, encrypt_file, decrypt_file };

// Error value for an argument that holds a NUL byte. The library's own result
// codes are -1 to -6.
inline constexpr int embedded_nul = 100;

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

inline const char *failure_text(operation op, int code) noexcept {
    constexpr const char *key_too_short = "key shorter than 5 bytes";
    constexpr const char *bad_checksum = "checksum mismatch: wrong key or damaged cipher text";
    if (code == embedded_nul) return "key or text holds a NUL byte";
    switch (op) {
        case operation::encrypt:
            if (code == -3) return key_too_short;
            if (code == -4) return "plain text empty";
            break;
        case operation::decrypt:
        case operation::compare:
            if (code == -1) return key_too_short;
            if (code == -2) return "cipher text empty";
            if (code == -5 && op == operation::compare) return "texts differ";
            if (code == -6) return bad_checksum;
            break;
        case operation::encrypt_file:
            if (code == -1) return "input file cannot be opened or read, or changed while read";
            if (code == -2) return "output file cannot be written, or is the input file itself";
            if (code == -3) return key_too_short;
            break;
        case operation::decrypt_file:
            if (code == -1) return "input file cannot be opened or read";
            if (code == -2) return "output file cannot be written, or is the input file itself";
            if (code == -3) return key_too_short;
            if (code == -6) {
                return "checksum mismatch: wrong key, damaged or truncated cipher-text file";
            }
            break;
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
        if (code == 0) return "done";
        if (const char *text = failure_text(op_, code)) return text;
        return "unexpected result code " + std::to_string(code);
    }
    operation op() const noexcept { return op_; }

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
// embedded_nul), code().category() tells which operation produced it.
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
    if (code != 0) throw error(op, code);
}

// A path as the C interface takes it: the native narrow string.
inline std::string narrow_path(operation op, const std::filesystem::path &path) {
    std::string narrow = path.string();
    refuse_nul(op, narrow);
    return narrow;
}

template <typename FileCall>
void file_operation(operation op, FileCall call, const std::filesystem::path &input,
                    const std::filesystem::path &output, std::string_view key) {
    refuse_nul(op, key);
    const std::string input_path = narrow_path(op, input);
    const std::string output_path = narrow_path(op, output);
    const std::string key_text(key);
    std::int32_t result = 0;
    check(op, call(input_path.c_str(), output_path.c_str(), key_text.c_str(), &result));
}

}  // namespace detail

// Encrypts `plain` under `key` into a cipher text of 6 + 2n lowercase
// hexadecimal digits.
inline std::string encrypt(std::string_view plain, std::string_view key) {
    detail::refuse_nul(operation::encrypt, plain);
    detail::refuse_nul(operation::encrypt, key);
    const std::string plain_text(plain), key_text(key);
    std::string cipher(6 + 2 * plain.size() + 1, '\0');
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
    detail::refuse_nul(operation::decrypt, key);
    const std::string cipher_text(cipher), key_text(key);
    const std::size_t length = cipher.size();
    std::string plain(length >= 7 ? (length - 5) / 2 + 1 : 1, '\0');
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
    detail::refuse_nul(operation::compare, key);
    const std::string cipher_text(cipher), plain_text(plain), key_text(key);
    std::int32_t result = 0;
    const std::int32_t code =
        ::compare(cipher_text.c_str(), plain_text.c_str(), key_text.c_str(), &result);
    if (code == -5) return false;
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
// after a failure the output is left empty.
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
