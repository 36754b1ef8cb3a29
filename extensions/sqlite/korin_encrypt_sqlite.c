/* SQLite loadable extension: the korin_* SQL functions over the library's
   text operations. Loaded as korin_encrypt_sqlite.so, whose file name gives
   the default entry point sqlite3_korinencryptsqlite_init. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <string.h>

#include "korin_encrypt.h"
#include "sql_failures.h"

#ifndef SQLITE_INNOCUOUS /* SQLite before 3.31 has no such flag */
#define SQLITE_INNOCUOUS 0
#endif

/* What read_texts found in a function's arguments. */
enum arguments { ARGUMENTS_READ, ARGUMENT_NULL, ARGUMENT_HOLDS_NUL, ARGUMENT_NO_MEMORY };

/* The arguments as NUL-terminated UTF-8 texts owned by SQLite, and the bytes
   of the first. A value is refused where its terminator would cut it short. */
static enum arguments read_texts(int count, sqlite3_value **values, const char **texts,
                                 int *first_length) {
    for (int k = 0; k < count; ++k) {
        if (sqlite3_value_type(values[k]) == SQLITE_NULL) return ARGUMENT_NULL;
    }
    for (int k = 0; k < count; ++k) {
        texts[k] = (const char *)sqlite3_value_text(values[k]);
        if (texts[k] == NULL) return ARGUMENT_NO_MEMORY;
        const int length = sqlite3_value_bytes(values[k]);
        if (strlen(texts[k]) != (size_t)length) return ARGUMENT_HOLDS_NUL;
        if (k == 0) *first_length = length;
    }
    return ARGUMENTS_READ;
}

static void report(sqlite3_context *context, enum korin_sql_failure failure) {
    sqlite3_result_error(context, korin_sql_message(failure), -1);
}

/* Whether the arguments can be used; otherwise the result is already set
   (NULL for a NULL argument, or the failure). */
static int arguments_usable(sqlite3_context *context, enum arguments found) {
    switch (found) {
        case ARGUMENTS_READ:
            return 1;
        case ARGUMENT_NULL:
            sqlite3_result_null(context);
            return 0;
        case ARGUMENT_HOLDS_NUL:
            report(context, KORIN_SQL_EMBEDDED_NUL);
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
    int plain_length = 0;
    if (!arguments_usable(context, read_texts(count, values, texts, &plain_length))) return;
    const sqlite3_uint64 size = KORIN_CIPHER_TEXT_SIZE((sqlite3_uint64)plain_length);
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
    /* SQLite frees the text, or reports SQLITE_TOOBIG where it exceeds the
       length limit. */
    sqlite3_result_text64(context, cipher, size - 1, sqlite3_free, SQLITE_UTF8);
}

/* The decrypted text of (cipher, key) as the result; on a failure the result
   is the error, or NULL where `failure_is_null`. */
static void decrypt_into_result(sqlite3_context *context, int count, sqlite3_value **values,
                                int failure_is_null) {
    const char *texts[2];
    int cipher_length = 0;
    const enum arguments found = read_texts(count, values, texts, &cipher_length);
    if (failure_is_null && found == ARGUMENT_HOLDS_NUL) {
        sqlite3_result_null(context);
        return;
    }
    if (!arguments_usable(context, found)) return;
    char *plain = sqlite3_malloc64(KORIN_PLAIN_TEXT_SIZE((sqlite3_uint64)cipher_length));
    if (plain == NULL) {
        sqlite3_result_error_nomem(context);
        return;
    }
    int32_t code;
    if (decrypt(texts[0], plain, texts[1], &code) != KORIN_OK) {
        sqlite3_free(plain);
        if (failure_is_null) {
            sqlite3_result_null(context);
        } else {
            report(context, korin_sql_decrypt_failure(code));
        }
        return;
    }
    sqlite3_result_text64(context, plain, strlen(plain), sqlite3_free, SQLITE_UTF8);
}

/* korin_decrypt(cipher, key) */
static void sql_decrypt(sqlite3_context *context, int count, sqlite3_value **values) {
    decrypt_into_result(context, count, values, 0);
}

/* korin_try_decrypt(cipher, key) */
static void sql_try_decrypt(sqlite3_context *context, int count, sqlite3_value **values) {
    decrypt_into_result(context, count, values, 1);
}

/* korin_matches(cipher, plain, key): 1 or 0 */
static void sql_matches(sqlite3_context *context, int count, sqlite3_value **values) {
    const char *texts[3];
    int cipher_length = 0;
    if (!arguments_usable(context, read_texts(count, values, texts, &cipher_length))) return;
    int32_t code;
    switch (compare(texts[0], texts[1], texts[2], &code)) {
        case KORIN_OK:
            sqlite3_result_int(context, 1);
            break;
        case KORIN_COMPARE_DIFFERENT:
            sqlite3_result_int(context, 0);
            break;
        default:
            report(context, korin_sql_decrypt_failure(code));
    }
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
        {"korin_encrypt", 2, SQLITE_UTF8, sql_encrypt},  {"korin_decrypt", 2, pure, sql_decrypt},
        {"korin_try_decrypt", 2, pure, sql_try_decrypt}, {"korin_matches", 3, pure, sql_matches},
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
