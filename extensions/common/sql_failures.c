#include "sql_failures.h"

#include <stdio.h>
#include <string.h>

#include "format/cipher_text_check.h"
#include "korin_encrypt.h"

#include "result_messages.h"

/* The library's message for `code` of `operation`, from the C++ API's table. */
static const char *library_message(const char *operation, int code) {
    for (size_t i = 0; i < sizeof korin_message_rows / sizeof korin_message_rows[0]; ++i) {
        const struct korin_message_row *row = &korin_message_rows[i];
        if (row->code == code && strcmp(row->operation, operation) == 0) return row->text;
    }
    return KORIN_MESSAGE_UNEXPECTED;
}

/* The extensions' own failures; the library's are NULL here. */
static const char *const own_messages[KORIN_SQL_FAILURE_COUNT] = {
    [KORIN_SQL_EMBEDDED_NUL] = "argument holds a NUL byte",
    [KORIN_SQL_NOT_IN_ENCODING] =
        "the checksum matched, but the decrypted bytes are not a text in the database "
        "encoding: a wrong key (1 in 256 pass the checksum) or a text in another code page: "
        "see korin_decrypt_bytea",
    [KORIN_SQL_TOO_LONG] = "text too long for a result",
    [KORIN_SQL_UNEXPECTED_CODE] = "unexpected result code from the library",
};

const char *korin_sql_message(enum korin_sql_failure failure) {
    switch (failure) {
        case KORIN_SQL_KEY_TOO_SHORT:
            return library_message("encrypt", KORIN_ENCRYPT_KEY_TOO_SHORT);
        case KORIN_SQL_PLAIN_EMPTY:
            return library_message("encrypt", KORIN_ENCRYPT_PLAIN_EMPTY);
        case KORIN_SQL_CIPHER_EMPTY:
            return library_message("decrypt", KORIN_DECRYPT_CIPHER_EMPTY);
        case KORIN_SQL_CHECKSUM_MISMATCH:
            return library_message("decrypt", KORIN_DECRYPT_CHECKSUM_MISMATCH);
        case KORIN_SQL_NOT_A_CIPHER_TEXT:
            return library_message("decrypt", KORIN_NOT_A_CIPHER_TEXT);
        default:
            return failure < KORIN_SQL_FAILURE_COUNT ? own_messages[failure]
                                                     : own_messages[KORIN_SQL_UNEXPECTED_CODE];
    }
}

enum korin_sql_failure korin_sql_encrypt_failure(int32_t code) {
    switch (code) {
        case KORIN_ENCRYPT_KEY_TOO_SHORT:
            return KORIN_SQL_KEY_TOO_SHORT;
        case KORIN_ENCRYPT_PLAIN_EMPTY:
            return KORIN_SQL_PLAIN_EMPTY;
        default:
            return KORIN_SQL_UNEXPECTED_CODE;
    }
}

enum korin_sql_failure korin_sql_decrypt_failure(int32_t code) {
    switch (code) {
        case KORIN_DECRYPT_KEY_TOO_SHORT:
            return KORIN_SQL_KEY_TOO_SHORT;
        case KORIN_DECRYPT_CIPHER_EMPTY:
            return KORIN_SQL_CIPHER_EMPTY;
        case KORIN_DECRYPT_CHECKSUM_MISMATCH:
            return KORIN_SQL_CHECKSUM_MISMATCH;
        default:
            return KORIN_SQL_UNEXPECTED_CODE;
    }
}

int korin_sql_cipher_text(const char *cipher, size_t length, int lenient, size_t *start,
                          size_t *trimmed_length, char *message, size_t size) {
    korin_trim_white_space(cipher, length, start, trimmed_length);
    struct korin_cipher_text_fault fault;
    if (lenient || *trimmed_length == 0 ||
        korin_check_cipher_text(cipher + *start, *trimmed_length, &fault) ==
            KORIN_CIPHER_TEXT_WELL_FORMED) {
        return 1;
    }
    korin_sql_not_a_cipher_text(&fault, message, size);
    return 0;
}

void korin_sql_not_a_cipher_text(const struct korin_cipher_text_fault *fault, char *message,
                                 size_t size) {
    char reason[KORIN_CIPHER_TEXT_REASON_SIZE];
    korin_describe_cipher_text_fault(fault, 0, reason, sizeof reason);
    snprintf(message, size, "%s: %s", korin_sql_message(KORIN_SQL_NOT_A_CIPHER_TEXT), reason);
}
