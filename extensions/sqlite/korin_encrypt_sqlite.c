/* SQLite loadable extension: the korin_* SQL functions over the text
   operations of korin_encrypt_safe, which decides every result from the
   bytes of the values as SQLite holds them. Loaded as korin_encrypt_sqlite.so,
   whose file name gives the default entry point
   sqlite3_korinencryptsqlite_init. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include "korin_encrypt.h"
#include "korin_encrypt_safe.h"
#include "sql_failures.h"

#ifndef SQLITE_INNOCUOUS /* SQLite before 3.31 has no such flag */
#define SQLITE_INNOCUOUS 0
#endif

/* A call's texts as SQLite holds them (UTF-8, or a BLOB's own bytes, any
   NUL byte among them included) and the flags of its lenient argument. */
struct arguments {
    const char *texts[3];
    size_t lengths[3];
    unsigned flags;
};

/* The first `text_count` of `count` arguments; the one after them, where
   the form has it, is the lenient flag, set where not 0. Returns 0 where the
   result is already set: NULL for a NULL argument, or out of memory. */
static int read_arguments(sqlite3_context *context, int count, int text_count,
                          sqlite3_value **values, struct arguments *arguments) {
    for (int k = 0; k < count; ++k) {
        if (sqlite3_value_type(values[k]) == SQLITE_NULL) {
            sqlite3_result_null(context);
            return 0;
        }
    }
    for (int k = 0; k < text_count; ++k) {
        arguments->texts[k] = (const char *)sqlite3_value_text(values[k]);
        if (arguments->texts[k] == NULL) {
            sqlite3_result_error_nomem(context);
            return 0;
        }
        arguments->lengths[k] = (size_t)sqlite3_value_bytes(values[k]);
    }
    arguments->flags =
        count > text_count && sqlite3_value_int64(values[text_count]) != 0 ? KORIN_SAFE_LENIENT : 0;
    return 1;
}

/* The failure `code` of `operation` as the result: its error, or NULL where
   `failure_is_null`. */
static void report(sqlite3_context *context, int operation, int32_t code, const char *reason,
                   int failure_is_null) {
    if (failure_is_null) {
        sqlite3_result_null(context);
        return;
    }
    char message[KORIN_SQL_MESSAGE_SIZE];
    korin_sql_result_message(operation, code, reason, message, sizeof message);
    sqlite3_result_error(context, message, -1);
}

/* korin_encrypt(plain, key) */
static void sql_encrypt(sqlite3_context *context, int count, sqlite3_value **values) {
    struct arguments arguments;
    if (!read_arguments(context, count, 2, values, &arguments)) return;
    /* A cipher text longer than the database's largest value is refused
       before it is made, in the extension's words rather than SQLite's. */
    const sqlite3_uint64 length = 6 + 2 * (sqlite3_uint64)arguments.lengths[0];
    const int limit = sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1);
    if (length > (sqlite3_uint64)limit) {
        sqlite3_result_error(context, KORIN_SQL_TOO_LONG, -1);
        return;
    }
    char *cipher = sqlite3_malloc64(length + 1);
    if (cipher == NULL) {
        sqlite3_result_error_nomem(context);
        return;
    }
    size_t cipher_length = 0;
    const int32_t code =
        korin_safe_encrypt(arguments.texts[0], arguments.lengths[0], arguments.texts[1],
                           arguments.lengths[1], cipher, (size_t)length + 1, &cipher_length);
    if (code != KORIN_OK) {
        sqlite3_free(cipher);
        report(context, KORIN_SAFE_ENCRYPT, code, NULL, 0);
        return;
    }
    /* SQLite frees the text. */
    sqlite3_result_text64(context, cipher, cipher_length, sqlite3_free, SQLITE_UTF8);
}

/* How a decryption hands out the plain text. */
enum plain_result { PLAIN_AS_TEXT, PLAIN_AS_BLOB };

/* The decrypted text of (cipher, key[, lenient]) as the result, which SQLite
   frees; on a failure the result is the error, or NULL where
   `failure_is_null`. */
static void decrypt_into_result(sqlite3_context *context, int count, sqlite3_value **values,
                                int failure_is_null, enum plain_result as) {
    struct arguments arguments;
    if (!read_arguments(context, count, 2, values, &arguments)) return;
    const size_t size = KORIN_SAFE_PLAIN_TEXT_SIZE(arguments.lengths[0]);
    char *plain = sqlite3_malloc64(size);
    /* Without room for the plain text the library still refuses a text that
       is no cipher text, and a NUL byte, as it would with it. */
    char reason[KORIN_SAFE_REASON_SIZE];
    size_t plain_length = 0;
    const int32_t code = korin_safe_decrypt(
        arguments.texts[0], arguments.lengths[0], arguments.texts[1], arguments.lengths[1],
        arguments.flags, plain, plain == NULL ? 0 : size, &plain_length, reason, sizeof reason);
    if (code == KORIN_OK) {
        if (as == PLAIN_AS_BLOB) {
            sqlite3_result_blob64(context, plain, plain_length, sqlite3_free);
        } else {
            sqlite3_result_text64(context, plain, plain_length, sqlite3_free, SQLITE_UTF8);
        }
        return;
    }
    sqlite3_free(plain);
    if (code == KORIN_SAFE_OUTPUT_TOO_SMALL) {
        sqlite3_result_error_nomem(context);
    } else {
        report(context, KORIN_SAFE_DECRYPT, code, reason, failure_is_null);
    }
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
    struct arguments arguments;
    if (!read_arguments(context, count, 3, values, &arguments)) return;
    char reason[KORIN_SAFE_REASON_SIZE];
    const int32_t code = korin_sql_compare(
        arguments.texts[0], arguments.lengths[0], arguments.texts[1], arguments.lengths[1],
        arguments.texts[2], arguments.lengths[2], arguments.flags, reason, sizeof reason);
    if (code == KORIN_OK || code == KORIN_COMPARE_DIFFERENT) {
        sqlite3_result_int(context, code == KORIN_OK);
    } else {
        report(context, KORIN_SAFE_COMPARE, code, reason, failure_is_null);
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
