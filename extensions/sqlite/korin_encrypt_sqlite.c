/* SQLite loadable extension: the korin_* SQL functions over the library's
   text operations. Loaded as korin_encrypt_sqlite.so, whose file name gives
   the default entry point sqlite3_korinencryptsqlite_init. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <string.h>

#include "format/cipher_text_check.h"
#include "korin_encrypt.h"
#include "operations/strict_decryption.h"
#include "sql_failures.h"

#ifndef SQLITE_INNOCUOUS /* SQLite before 3.31 has no such flag */
#define SQLITE_INNOCUOUS 0
#endif

/* What read_arguments found in a function's arguments. */
enum arguments { ARGUMENTS_READ, ARGUMENT_NULL, ARGUMENT_HOLDS_NUL, ARGUMENT_NO_MEMORY };

/* The first `text_count` arguments as NUL-terminated texts owned by SQLite
   (UTF-8, or a BLOB's own bytes), and their bytes; an argument after them is
   the lenient flag, true where not 0. A value is refused where its
   terminator would cut it short; the first is left to the cipher-text check
   where `cipher_first`. */
static enum arguments read_arguments(int count, int text_count, int cipher_first,
                                     sqlite3_value **values, const char **texts, int *lengths,
                                     int *lenient) {
    for (int k = 0; k < count; ++k) {
        if (sqlite3_value_type(values[k]) == SQLITE_NULL) return ARGUMENT_NULL;
    }
    for (int k = 0; k < text_count; ++k) {
        texts[k] = (const char *)sqlite3_value_text(values[k]);
        if (texts[k] == NULL) return ARGUMENT_NO_MEMORY;
        lengths[k] = sqlite3_value_bytes(values[k]);
        if (!(k == 0 && cipher_first) && strlen(texts[k]) != (size_t)lengths[k]) {
            return ARGUMENT_HOLDS_NUL;
        }
    }
    *lenient = count > text_count && sqlite3_value_int64(values[text_count]) != 0;
    return ARGUMENTS_READ;
}

static void report(sqlite3_context *context, enum korin_sql_failure failure) {
    sqlite3_result_error(context, korin_sql_message(failure), -1);
}

/* Whether the arguments can be used; otherwise the result is already set
   (NULL for a NULL argument, or where `failure_is_null`, or the failure). */
static int arguments_usable(sqlite3_context *context, enum arguments found, int failure_is_null) {
    switch (found) {
        case ARGUMENTS_READ:
            return 1;
        case ARGUMENT_NULL:
            sqlite3_result_null(context);
            return 0;
        case ARGUMENT_HOLDS_NUL:
            if (failure_is_null) {
                sqlite3_result_null(context);
            } else {
                report(context, KORIN_SQL_EMBEDDED_NUL);
            }
            return 0;
        case ARGUMENT_NO_MEMORY:
            break;
    }
    sqlite3_result_error_nomem(context);
    return 0;
}

/* korin_encrypt(plain, key) */
static void sql_encrypt(sqlite3_context *context, int count, sqlite3_value **values) {
    const char *texts[2];
    int lengths[2], lenient = 0;
    if (!arguments_usable(context, read_arguments(count, 2, 0, values, texts, lengths, &lenient),
                          0)) {
        return;
    }
    const sqlite3_uint64 size = KORIN_CIPHER_TEXT_SIZE((sqlite3_uint64)lengths[0]);
    /* A cipher text longer than the database's largest value is refused
       before it is made, in the extension's words rather than SQLite's. */
    const int limit = sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1);
    if (size - 1 > (sqlite3_uint64)limit) {
        report(context, KORIN_SQL_TOO_LONG);
        return;
    }
    char *cipher = sqlite3_malloc64(size);
    if (cipher == NULL) {
        sqlite3_result_error_nomem(context);
        return;
    }
    int32_t code;
    if (encrypt(texts[0], cipher, texts[1], &code) != KORIN_OK) {
        sqlite3_free(cipher);
        report(context, korin_sql_encrypt_failure(code));
        return;
    }
    /* SQLite frees the text. */
    sqlite3_result_text64(context, cipher, size - 1, sqlite3_free, SQLITE_UTF8);
}

/* The cipher text to give the library: `text` (`length` bytes) without its
   surrounding white space, NUL-terminated, inside SQLite's value or, where
   white space follows it, in *copy, which the caller frees. Unless
   `lenient`, a text that is not 6 + 2n hexadecimal digits is refused:
   `message` (KORIN_SQL_MESSAGE_SIZE bytes) says why; one that holds a NUL
   byte is refused as such first. */
enum cipher_text {
    CIPHER_TEXT_USABLE,
    CIPHER_TEXT_REFUSED,
    CIPHER_TEXT_HOLDS_NUL,
    CIPHER_TEXT_NO_MEMORY
};
static enum cipher_text cipher_text(const char *text, int length, int lenient, const char **cipher,
                                    char **copy, char *message) {
    size_t start, trimmed_length;
    *copy = NULL;
    const int passed = korin_sql_cipher_text(text, (size_t)length, lenient, &start, &trimmed_length,
                                             message, KORIN_SQL_MESSAGE_SIZE);
    /* A text that passed the strict check holds no NUL byte, which is
       neither a digit nor white space: only the others need the scan. */
    if ((lenient || !passed) && strlen(text) != (size_t)length) return CIPHER_TEXT_HOLDS_NUL;
    if (!passed) return CIPHER_TEXT_REFUSED;
    if (start + trimmed_length == (size_t)length) {
        *cipher = text + start;
        return CIPHER_TEXT_USABLE;
    }
    *copy = sqlite3_malloc64(trimmed_length + 1);
    if (*copy == NULL) return CIPHER_TEXT_NO_MEMORY;
    memcpy(*copy, text + start, trimmed_length);
    (*copy)[trimmed_length] = '\0';
    *cipher = *copy;
    return CIPHER_TEXT_USABLE;
}

/* Whether the cipher text can be used; otherwise the result is already set
   (the refusal, NULL where `failure_is_null`, or out of memory). */
static int cipher_text_usable(sqlite3_context *context, enum cipher_text found, const char *message,
                              int failure_is_null) {
    switch (found) {
        case CIPHER_TEXT_USABLE:
            return 1;
        case CIPHER_TEXT_REFUSED:
            if (failure_is_null) {
                sqlite3_result_null(context);
            } else {
                sqlite3_result_error(context, message, -1);
            }
            return 0;
        case CIPHER_TEXT_HOLDS_NUL:
            if (failure_is_null) {
                sqlite3_result_null(context);
            } else {
                report(context, KORIN_SQL_EMBEDDED_NUL);
            }
            return 0;
        case CIPHER_TEXT_NO_MEMORY:
            break;
    }
    sqlite3_result_error_nomem(context);
    return 0;
}

/* How a decryption hands out the plain text. */
enum plain_result { PLAIN_AS_TEXT, PLAIN_AS_BLOB };

/* The plain text (`plain`, `length` bytes, allocated by SQLite) as the
   result, which SQLite frees. */
static void give_plain(sqlite3_context *context, char *plain, size_t length, enum plain_result as) {
    if (as == PLAIN_AS_BLOB) {
        sqlite3_result_blob64(context, plain, length, sqlite3_free);
    } else {
        sqlite3_result_text64(context, plain, length, sqlite3_free, SQLITE_UTF8);
    }
}

/* The error of a failed decrypt(), or NULL where `failure_is_null`. */
static void report_decryption(sqlite3_context *context, int32_t code, int failure_is_null) {
    if (failure_is_null) {
        sqlite3_result_null(context);
    } else {
        report(context, korin_sql_decrypt_failure(code));
    }
}

/* The lenient decryption of `text` (`length` bytes) under `key`: white space
   dropped, then decrypt() by the library's field rules. */
static void decrypt_lenient(sqlite3_context *context, const char *text, int length, const char *key,
                            int failure_is_null, enum plain_result as) {
    const char *cipher;
    char *copy;
    char message[KORIN_SQL_MESSAGE_SIZE];
    if (!cipher_text_usable(context, cipher_text(text, length, 1, &cipher, &copy, message), message,
                            failure_is_null)) {
        return;
    }
    char *plain = sqlite3_malloc64(KORIN_PLAIN_TEXT_SIZE((sqlite3_uint64)length));
    if (plain == NULL) {
        sqlite3_free(copy);
        sqlite3_result_error_nomem(context);
        return;
    }
    int32_t code;
    const int32_t result = decrypt(cipher, plain, key, &code);
    if (copy != NULL) sqlite3_free(copy);
    if (result != KORIN_OK) {
        sqlite3_free(plain);
        report_decryption(context, code, failure_is_null);
        return;
    }
    give_plain(context, plain, strlen(plain), as);
}

/* The refusal of `text` (`length` bytes), whose trimmed form has `fault`:
   a NUL byte in it is named as such, whatever else is wrong. */
static void refuse_cipher_text(sqlite3_context *context, const char *text, int length,
                               const struct korin_cipher_text_fault *fault, int failure_is_null) {
    if (strlen(text) != (size_t)length) {
        cipher_text_usable(context, CIPHER_TEXT_HOLDS_NUL, NULL, failure_is_null);
        return;
    }
    char message[KORIN_SQL_MESSAGE_SIZE];
    korin_sql_not_a_cipher_text(fault, message, sizeof message);
    cipher_text_usable(context, CIPHER_TEXT_REFUSED, message, failure_is_null);
}

/* Where no room for the plain text was had: the refusal of a text that is
   not a cipher text still comes first. */
static void want_memory(sqlite3_context *context, const char *text, int length,
                        int failure_is_null) {
    const char *cipher;
    char *copy;
    char message[KORIN_SQL_MESSAGE_SIZE];
    if (cipher_text_usable(context, cipher_text(text, length, 0, &cipher, &copy, message), message,
                           failure_is_null)) {
        sqlite3_free(copy);
        sqlite3_result_error_nomem(context);
    }
}

/* The decrypted text of (cipher, key[, lenient]) as the result; on a failure
   the result is the error, or NULL where `failure_is_null`. The strict form
   gives the results of cipher_text followed by decrypt(), with the text
   checked as it is decoded, in place, and no length counted twice. */
static void decrypt_into_result(sqlite3_context *context, int count, sqlite3_value **values,
                                int failure_is_null, enum plain_result as) {
    const char *texts[2];
    int lengths[2], lenient = 0;
    if (!arguments_usable(context, read_arguments(count, 2, 1, values, texts, lengths, &lenient),
                          failure_is_null)) {
        return;
    }
    if (lenient) {
        decrypt_lenient(context, texts[0], lengths[0], texts[1], failure_is_null, as);
        return;
    }
    char *plain = sqlite3_malloc64(KORIN_PLAIN_TEXT_SIZE((sqlite3_uint64)lengths[0]));
    if (plain == NULL) {
        want_memory(context, texts[0], lengths[0], failure_is_null);
        return;
    }
    size_t start, trimmed_length, plain_length = 0;
    korin_trim_white_space(texts[0], (size_t)lengths[0], &start, &trimmed_length);
    int32_t code = KORIN_OK;
    struct korin_cipher_text_fault fault;
    if (korin_decrypt_strict(texts[0] + start, trimmed_length, texts[1], (size_t)lengths[1], plain,
                             &plain_length, &code, &fault) != KORIN_CIPHER_TEXT_WELL_FORMED) {
        sqlite3_free(plain);
        refuse_cipher_text(context, texts[0], lengths[0], &fault, failure_is_null);
        return;
    }
    if (code != KORIN_OK) {
        sqlite3_free(plain);
        report_decryption(context, code, failure_is_null);
        return;
    }
    give_plain(context, plain, plain_length, as);
}

/* korin_decrypt(cipher, key[, lenient]) */
static void sql_decrypt(sqlite3_context *context, int count, sqlite3_value **values) {
    decrypt_into_result(context, count, values, 0, PLAIN_AS_TEXT);
}

/* korin_try_decrypt(cipher, key[, lenient]) */
static void sql_try_decrypt(sqlite3_context *context, int count, sqlite3_value **values) {
    decrypt_into_result(context, count, values, 1, PLAIN_AS_TEXT);
}

/* korin_decrypt_blob(cipher, key) */
static void sql_decrypt_blob(sqlite3_context *context, int count, sqlite3_value **values) {
    decrypt_into_result(context, count, values, 0, PLAIN_AS_BLOB);
}

/* korin_try_decrypt_blob(cipher, key) */
static void sql_try_decrypt_blob(sqlite3_context *context, int count, sqlite3_value **values) {
    decrypt_into_result(context, count, values, 1, PLAIN_AS_BLOB);
}

/* 1 or 0 for (cipher, plain, key[, lenient]); on a failure the result is the
   error, or NULL where `failure_is_null`. */
static void compare_into_result(sqlite3_context *context, int count, sqlite3_value **values,
                                int failure_is_null) {
    const char *texts[3];
    int lengths[3], lenient = 0;
    if (!arguments_usable(context, read_arguments(count, 3, 1, values, texts, lengths, &lenient),
                          failure_is_null)) {
        return;
    }
    const char *cipher;
    char *copy;
    char message[KORIN_SQL_MESSAGE_SIZE];
    if (!cipher_text_usable(context,
                            cipher_text(texts[0], lengths[0], lenient, &cipher, &copy, message),
                            message, failure_is_null)) {
        return;
    }
    int32_t code;
    const int32_t result = compare(cipher, texts[1], texts[2], &code);
    if (copy != NULL) sqlite3_free(copy);
    if (result == KORIN_OK || result == KORIN_COMPARE_DIFFERENT) {
        sqlite3_result_int(context, result == KORIN_OK);
    } else if (failure_is_null) {
        sqlite3_result_null(context);
    } else {
        report(context, korin_sql_decrypt_failure(code));
    }
}

/* korin_matches(cipher, plain, key[, lenient]) */
static void sql_matches(sqlite3_context *context, int count, sqlite3_value **values) {
    compare_into_result(context, count, values, 0);
}

/* korin_try_matches(cipher, plain, key): 1, 0 or NULL */
static void sql_try_matches(sqlite3_context *context, int count, sqlite3_value **values) {
    compare_into_result(context, count, values, 1);
}

/* korin_version() */
static void sql_version(sqlite3_context *context, int count, sqlite3_value **values) {
    (void)count;
    (void)values;
    char version[KORIN_VERSION_TEXT_SIZE];
    encrypt_version(version);
    sqlite3_result_text(context, version, -1, SQLITE_TRANSIENT);
}

/* The one exported symbol. */
#if defined(_WIN32)
__declspec(dllexport)
#elif defined(__GNUC__)
__attribute__((visibility("default")))
#endif
    int sqlite3_korinencryptsqlite_init(sqlite3 *db, char **error_message,
                                        const sqlite3_api_routines *api) {
    SQLITE_EXTENSION_INIT2(api);
    (void)error_message;
    /* Only encryption depends on the clock; the rest gives the same result
       for the same arguments and has no side effects. */
    const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    const struct {
        const char *name;
        int arguments;
        int flags;
        void (*function)(sqlite3_context *, int, sqlite3_value **);
    } functions[] = {
        {"korin_encrypt", 2, SQLITE_UTF8, sql_encrypt},
        {"korin_decrypt", 2, pure, sql_decrypt},
        {"korin_decrypt", 3, pure, sql_decrypt},
        {"korin_try_decrypt", 2, pure, sql_try_decrypt},
        {"korin_try_decrypt", 3, pure, sql_try_decrypt},
        {"korin_decrypt_blob", 2, pure, sql_decrypt_blob},
        {"korin_try_decrypt_blob", 2, pure, sql_try_decrypt_blob},
        {"korin_matches", 3, pure, sql_matches},
        {"korin_matches", 4, pure, sql_matches},
        {"korin_try_matches", 3, pure, sql_try_matches},
        {"korin_version", 0, pure, sql_version},
    };
    for (size_t k = 0; k < sizeof functions / sizeof functions[0]; ++k) {
        const int status =
            sqlite3_create_function(db, functions[k].name, functions[k].arguments,
                                    functions[k].flags, NULL, functions[k].function, NULL, NULL);
        if (status != SQLITE_OK) return status;
    }
    return SQLITE_OK;
}
