/*
 * Turns an operation number and a result code into a fixed English message, and an operation
 * number into its name. Messages sit in one table searched by the pair of operation and code,
 * because what a code means depends on the operation that gave it. The name lookup also serves as
 * the range check for the message lookup. Both return pointers to static strings, which callers
 * must not free, or NULL when there is no match.
 */
#include "messages/result_messages.h"

#include "korin_encrypt.h"
#include "korin_encrypt_safe.h"

namespace {

#define KORIN_TEXT(x) #x
// The extra step lets the argument expand before # turns it into text. With KORIN_TEXT alone the
// message would read "KORIN_MIN_KEY_LENGTH" instead of the number.
#define KORIN_NUMBER(x) KORIN_TEXT(x)
constexpr char key_too_short[] = "key shorter than " KORIN_NUMBER(KORIN_MIN_KEY_LENGTH) " bytes";
#undef KORIN_NUMBER
#undef KORIN_TEXT
// Names both causes because a checksum over the decoded bytes cannot tell a wrong key from damaged
// digits.
constexpr char bad_checksum[] = "checksum mismatch: wrong key or damaged cipher text";
constexpr char output_failed[] = "output file cannot be written, or is the input file itself";
constexpr char holds_nul[] = "key or text holds a NUL byte";
constexpr char path_holds_nul[] = "path holds a NUL byte";
constexpr char no_cipher_text[] = "not a cipher text";
constexpr char output_too_small[] = "output buffer too small";

struct Row {
    int operation;
    int code;
    const char *text;
};

// A new result code needs a row for each operation that can return it, or its lookup gives NULL.
// KORIN_OK has no row, being answered before the search.
constexpr Row rows[] = {
    {KORIN_SAFE_ENCRYPT, KORIN_ENCRYPT_KEY_TOO_SHORT, key_too_short},
    {KORIN_SAFE_ENCRYPT, KORIN_ENCRYPT_PLAIN_EMPTY, "plain text empty"},
    {KORIN_SAFE_ENCRYPT, KORIN_SAFE_HOLDS_NUL, holds_nul},
    {KORIN_SAFE_ENCRYPT, KORIN_SAFE_OUTPUT_TOO_SMALL, output_too_small},
    {KORIN_SAFE_DECRYPT, KORIN_DECRYPT_KEY_TOO_SHORT, key_too_short},
    {KORIN_SAFE_DECRYPT, KORIN_DECRYPT_CIPHER_EMPTY, "cipher text empty"},
    {KORIN_SAFE_DECRYPT, KORIN_DECRYPT_CHECKSUM_MISMATCH, bad_checksum},
    {KORIN_SAFE_DECRYPT, KORIN_SAFE_HOLDS_NUL, holds_nul},
    {KORIN_SAFE_DECRYPT, KORIN_SAFE_NOT_A_CIPHER_TEXT, no_cipher_text},
    {KORIN_SAFE_DECRYPT, KORIN_SAFE_OUTPUT_TOO_SMALL, output_too_small},
    {KORIN_SAFE_COMPARE, KORIN_DECRYPT_KEY_TOO_SHORT, key_too_short},
    {KORIN_SAFE_COMPARE, KORIN_DECRYPT_CIPHER_EMPTY, "cipher text empty"},
    {KORIN_SAFE_COMPARE, KORIN_COMPARE_DIFFERENT, "texts differ"},
    {KORIN_SAFE_COMPARE, KORIN_DECRYPT_CHECKSUM_MISMATCH, bad_checksum},
    {KORIN_SAFE_COMPARE, KORIN_SAFE_HOLDS_NUL, holds_nul},
    {KORIN_SAFE_COMPARE, KORIN_SAFE_NOT_A_CIPHER_TEXT, no_cipher_text},
    {KORIN_SAFE_ENCRYPT_FILE, KORIN_FILE_INPUT_FAILED,
     "input file cannot be opened or read, or changed while read"},
    {KORIN_SAFE_ENCRYPT_FILE, KORIN_FILE_OUTPUT_FAILED, output_failed},
    {KORIN_SAFE_ENCRYPT_FILE, KORIN_FILE_KEY_TOO_SHORT, key_too_short},
    {KORIN_SAFE_ENCRYPT_FILE, KORIN_SAFE_HOLDS_NUL, holds_nul},
    {KORIN_SAFE_ENCRYPT_FILE, KORIN_SAFE_PATH_HOLDS_NUL, path_holds_nul},
    {KORIN_SAFE_DECRYPT_FILE, KORIN_FILE_INPUT_FAILED, "input file cannot be opened or read"},
    {KORIN_SAFE_DECRYPT_FILE, KORIN_FILE_OUTPUT_FAILED, output_failed},
    {KORIN_SAFE_DECRYPT_FILE, KORIN_FILE_KEY_TOO_SHORT, key_too_short},
    {KORIN_SAFE_DECRYPT_FILE, KORIN_FILE_CHECKSUM_MISMATCH,
     "checksum mismatch: wrong key, damaged or truncated cipher-text file"},
    {KORIN_SAFE_DECRYPT_FILE, KORIN_SAFE_HOLDS_NUL, holds_nul},
    {KORIN_SAFE_DECRYPT_FILE, KORIN_SAFE_PATH_HOLDS_NUL, path_holds_nul},
};

// Indexed by operation number, so the order must match the values of the KORIN_SAFE_ENCRYPT ...
// KORIN_SAFE_DECRYPT_FILE constants.
constexpr const char *names[] = {"encrypt", "decrypt", "compare", "encrypt_file", "decrypt_file"};

}  // namespace

extern "C" const char *korin_result_message(int operation, int32_t code) {
    // Comes before the KORIN_OK test, so an unknown operation gives NULL even for success, not
    // "done".
    if (korin_operation_name(operation) == nullptr) return nullptr;
    if (code == KORIN_OK) return "done";
    for (const Row &row : rows) {
        if (row.operation == operation && row.code == code) return row.text;
    }
    return nullptr;
}

extern "C" const char *korin_operation_name(int operation) {
    // The array's own size sets the limit: with five names, 4 gives "decrypt_file" and 5 gives
    // NULL. The count is cast to int so that both sides compare as signed numbers.
    if (operation < 0 || operation >= static_cast<int>(sizeof names / sizeof names[0])) {
        return nullptr;
    }
    return names[operation];
}
