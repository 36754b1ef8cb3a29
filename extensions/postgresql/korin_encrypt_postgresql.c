/* PostgreSQL extension module: the korin_* SQL functions over the library's
   text operations. The functions are declared by korin_encrypt--1.0.sql.
   Errors carry fixed messages only: no argument's value, and so no key,
   reaches a message or the server log. */
#include "postgres.h"

#include <string.h>

#include "fmgr.h"
#include "korin_encrypt.h"
#include "mb/pg_wchar.h"
#include "sql_failures.h"
#include "utils/builtins.h"
#include "utils/memutils.h"

PG_MODULE_MAGIC;

/* The SQLSTATE of each failure: argument values the operation refuses are
   invalid parameters, a stored value that cannot be read is a data exception. */
static int sqlstate(enum korin_sql_failure failure) {
    switch (failure) {
        case KORIN_SQL_KEY_TOO_SHORT:
        case KORIN_SQL_PLAIN_EMPTY:
        case KORIN_SQL_CIPHER_EMPTY:
            return ERRCODE_INVALID_PARAMETER_VALUE; /* 22023 */
        case KORIN_SQL_CHECKSUM_MISMATCH:
            return ERRCODE_DATA_EXCEPTION; /* 22000 */
        case KORIN_SQL_EMBEDDED_NUL:
        case KORIN_SQL_NOT_IN_ENCODING:
            return ERRCODE_CHARACTER_NOT_IN_REPERTOIRE; /* 22021 */
        case KORIN_SQL_TOO_LONG:
            return ERRCODE_PROGRAM_LIMIT_EXCEEDED; /* 54000 */
        default:
            return ERRCODE_INTERNAL_ERROR; /* XX000 */
    }
}

static void report(enum korin_sql_failure failure) pg_attribute_noreturn();
static void report(enum korin_sql_failure failure) {
    ereport(ERROR, (errcode(sqlstate(failure)), errmsg("%s", korin_sql_message(failure))));
}

/* A text argument as a NUL-terminated string in the current memory context,
   or NULL where a NUL byte inside it would cut it short. */
static char *argument_string(const text *value) {
    if (memchr(VARDATA_ANY(value), '\0', VARSIZE_ANY_EXHDR(value)) != NULL) return NULL;
    return text_to_cstring(value);
}

static char *argument_string_or_report(const text *value) {
    char *string = argument_string(value);
    if (string == NULL) report(KORIN_SQL_EMBEDDED_NUL);
    return string;
}

PG_FUNCTION_INFO_V1(korin_sql_encrypt);
/* korin_encrypt(plain text, key text) returns text */
Datum korin_sql_encrypt(PG_FUNCTION_ARGS) {
    const text *plain_argument = PG_GETARG_TEXT_PP(0);
    const size_t plain_length = VARSIZE_ANY_EXHDR(plain_argument);
    if (plain_length > (MaxAllocSize - VARHDRSZ - KORIN_CIPHER_TEXT_SIZE(0)) / 2) {
        report(KORIN_SQL_TOO_LONG);
    }
    const char *plain = argument_string_or_report(plain_argument);
    const char *key = argument_string_or_report(PG_GETARG_TEXT_PP(1));
    const size_t size = KORIN_CIPHER_TEXT_SIZE(plain_length);
    text *cipher = palloc(VARHDRSZ + size);
    int32_t code;
    if (encrypt(plain, VARDATA(cipher), key, &code) != KORIN_OK) {
        report(korin_sql_encrypt_failure(code));
    }
    SET_VARSIZE(cipher, VARHDRSZ + size - 1);
    PG_RETURN_TEXT_P(cipher);
}

/* The text that (cipher, key) holds, or NULL with the failure. */
static text *decrypted(FunctionCallInfo fcinfo, enum korin_sql_failure *failure) {
    const text *cipher_argument = PG_GETARG_TEXT_PP(0);
    const char *cipher = argument_string(cipher_argument);
    const char *key = argument_string(PG_GETARG_TEXT_PP(1));
    if (cipher == NULL || key == NULL) {
        *failure = KORIN_SQL_EMBEDDED_NUL;
        return NULL;
    }
    text *plain = palloc(VARHDRSZ + KORIN_PLAIN_TEXT_SIZE(VARSIZE_ANY_EXHDR(cipher_argument)));
    int32_t code;
    if (decrypt(cipher, VARDATA(plain), key, &code) != KORIN_OK) {
        *failure = korin_sql_decrypt_failure(code);
        return NULL;
    }
    /* The stored bytes are used as they are, so they must already be valid
       in the database's encoding to be a text value. */
    const size_t length = strlen(VARDATA(plain));
    if (!pg_verifymbstr(VARDATA(plain), (int)length, true)) {
        *failure = KORIN_SQL_NOT_IN_ENCODING;
        return NULL;
    }
    SET_VARSIZE(plain, VARHDRSZ + length);
    return plain;
}

PG_FUNCTION_INFO_V1(korin_sql_decrypt);
/* korin_decrypt(cipher text, key text) returns text */
Datum korin_sql_decrypt(PG_FUNCTION_ARGS) {
    enum korin_sql_failure failure = KORIN_SQL_UNEXPECTED_CODE;
    text *plain = decrypted(fcinfo, &failure);
    if (plain == NULL) report(failure);
    PG_RETURN_TEXT_P(plain);
}

PG_FUNCTION_INFO_V1(korin_sql_try_decrypt);
/* korin_try_decrypt(cipher text, key text) returns text, NULL on any failure */
Datum korin_sql_try_decrypt(PG_FUNCTION_ARGS) {
    enum korin_sql_failure failure;
    text *plain = decrypted(fcinfo, &failure);
    if (plain == NULL) PG_RETURN_NULL();
    PG_RETURN_TEXT_P(plain);
}

PG_FUNCTION_INFO_V1(korin_sql_matches);
/* korin_matches(cipher text, plain text, key text) returns boolean */
Datum korin_sql_matches(PG_FUNCTION_ARGS) {
    const char *cipher = argument_string_or_report(PG_GETARG_TEXT_PP(0));
    const char *plain = argument_string_or_report(PG_GETARG_TEXT_PP(1));
    const char *key = argument_string_or_report(PG_GETARG_TEXT_PP(2));
    int32_t code;
    switch (compare(cipher, plain, key, &code)) {
        case KORIN_OK:
            PG_RETURN_BOOL(true);
        case KORIN_COMPARE_DIFFERENT:
            PG_RETURN_BOOL(false);
        default:
            report(korin_sql_decrypt_failure(code));
    }
}

PG_FUNCTION_INFO_V1(korin_sql_version);
/* korin_version() returns text */
Datum korin_sql_version(PG_FUNCTION_ARGS) {
    (void)fcinfo;
    char version[KORIN_VERSION_TEXT_SIZE];
    encrypt_version(version);
    PG_RETURN_TEXT_P(cstring_to_text(version));
}
