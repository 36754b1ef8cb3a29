/* PostgreSQL extension module: the korin_* SQL functions over the library's
   text operations. The functions are declared by korin_encrypt--1.1.sql (and
   korin_encrypt--1.0.sql, whose functions keep their entry points here).
   Errors carry fixed messages only, and for a text that is no cipher text the
   reason with at most one of its characters: no key reaches a message or the
   server log. */
#include "postgres.h"

#include <stddef.h>
#include <string.h>

#include "fmgr.h"
#include "format/cipher_text_check.h"
#include "korin_encrypt.h"
#include "mb/pg_wchar.h"
#include "operations/strict_decryption.h"
#include "sql_failures.h"
#include "utils/builtins.h"
#include "utils/memutils.h"
/* The varlena macros moved out of postgres.h in PostgreSQL 16. */
#if PG_VERSION_NUM >= 160000
#include "varatt.h"
#endif

PG_MODULE_MAGIC;

/* The SQLSTATE of each failure: argument values the operation refuses are
   invalid parameters, a stored value that cannot be read is a data exception. */
static int sqlstate(enum korin_sql_failure failure) {
    switch (failure) {
        case KORIN_SQL_KEY_TOO_SHORT:
        case KORIN_SQL_PLAIN_EMPTY:
        case KORIN_SQL_CIPHER_EMPTY:
            return ERRCODE_INVALID_PARAMETER_VALUE; /* 22023 */
        case KORIN_SQL_NOT_A_CIPHER_TEXT:
            return ERRCODE_INVALID_TEXT_REPRESENTATION; /* 22P02 */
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

/* Why an operation failed; for a text that is no cipher text also the
   message with the reason, in the program's words. */
struct failure {
    enum korin_sql_failure kind;
    char message[KORIN_SQL_MESSAGE_SIZE];
};

static void report(enum korin_sql_failure failure) pg_attribute_noreturn();
static void report(enum korin_sql_failure failure) {
    ereport(ERROR, (errcode(sqlstate(failure)), errmsg("%s", korin_sql_message(failure))));
}

static void report_failure(const struct failure *failure) pg_attribute_noreturn();
static void report_failure(const struct failure *failure) {
    if (failure->kind == KORIN_SQL_NOT_A_CIPHER_TEXT) {
        ereport(ERROR, (errcode(sqlstate(failure->kind)), errmsg("%s", failure->message)));
    }
    report(failure->kind);
}

/* A text or bytea argument as a NUL-terminated string in the current memory
   context, or NULL where a NUL byte inside it would cut it short. */
static char *argument_string(const struct varlena *value) {
    if (memchr(VARDATA_ANY(value), '\0', VARSIZE_ANY_EXHDR(value)) != NULL) return NULL;
    return text_to_cstring((const text *)value);
}

static char *argument_string_or_report(const struct varlena *value) {
    char *string = argument_string(value);
    if (string == NULL) report(KORIN_SQL_EMBEDDED_NUL);
    return string;
}

/* The cipher text as the library gets it, without the white space around
   it, and its length in *length, or NULL with the failure: refused unless lenient where it is not
   6 + 2n hexadecimal digits. An empty or all-white text goes to the library
   as empty. */
static char *cipher_string(const text *value, bool lenient, size_t *length,
                           struct failure *failure) {
    const char *data = VARDATA_ANY(value);
    size_t start;
    if (!korin_sql_cipher_text(data, VARSIZE_ANY_EXHDR(value), lenient, &start, length,
                               failure->message, sizeof failure->message)) {
        failure->kind = KORIN_SQL_NOT_A_CIPHER_TEXT;
        return NULL;
    }
    /* A lenient text may hold a NUL byte, which would cut it short. */
    if (lenient && memchr(data + start, '\0', *length) != NULL) {
        failure->kind = KORIN_SQL_EMBEDDED_NUL;
        return NULL;
    }
    char *cipher = palloc(*length + 1);
    memcpy(cipher, data + start, *length);
    cipher[*length] = '\0';
    return cipher;
}

/* The last key a function was called with, kept in its fn_extra: a query
   gives the same key for every row as a rule, so its string is made once. */
struct key_cache {
    size_t length;
    bool holds_nul;
    char string[FLEXIBLE_ARRAY_MEMBER];
};

/* The key argument as a NUL-terminated string, or NULL where a NUL byte
   inside it would cut it short. */
static const char *key_string(FunctionCallInfo fcinfo, const struct varlena *key) {
    if (fcinfo->flinfo == NULL) return argument_string(key);
    const char *data = VARDATA_ANY(key);
    const size_t length = VARSIZE_ANY_EXHDR(key);
    struct key_cache *cache = fcinfo->flinfo->fn_extra;
    if (cache == NULL || cache->length != length || memcmp(cache->string, data, length) != 0) {
        if (cache != NULL) {
            explicit_bzero(cache->string, cache->length);
            pfree(cache);
        }
        cache = MemoryContextAlloc(fcinfo->flinfo->fn_mcxt,
                                   offsetof(struct key_cache, string) + length + 1);
        cache->length = length;
        cache->holds_nul = memchr(data, '\0', length) != NULL;
        memcpy(cache->string, data, length);
        cache->string[length] = '\0';
        fcinfo->flinfo->fn_extra = cache;
    }
    return cache->holds_nul ? NULL : cache->string;
}

/* The lenient argument of the forms that have one, false for the others. */
static bool lenient_argument(FunctionCallInfo fcinfo, int index) {
    return PG_NARGS() > index && PG_GETARG_BOOL(index);
}

/* The cipher text of (plain, key), text or bytea. */
static text *encrypted(const struct varlena *plain_argument, const struct varlena *key_argument) {
    const size_t plain_length = VARSIZE_ANY_EXHDR(plain_argument);
    if (plain_length > (MaxAllocSize - VARHDRSZ - KORIN_CIPHER_TEXT_SIZE(0)) / 2) {
        report(KORIN_SQL_TOO_LONG);
    }
    const char *plain = argument_string_or_report(plain_argument);
    const char *key = argument_string_or_report(key_argument);
    const size_t size = KORIN_CIPHER_TEXT_SIZE(plain_length);
    text *cipher = palloc(VARHDRSZ + size);
    int32_t code;
    if (encrypt(plain, VARDATA(cipher), key, &code) != KORIN_OK) {
        report(korin_sql_encrypt_failure(code));
    }
    SET_VARSIZE(cipher, VARHDRSZ + size - 1);
    return cipher;
}

PG_FUNCTION_INFO_V1(korin_sql_encrypt);
/* korin_encrypt(plain text, key text) returns text */
Datum korin_sql_encrypt(PG_FUNCTION_ARGS) {
    PG_RETURN_TEXT_P(encrypted(PG_GETARG_VARLENA_PP(0), PG_GETARG_VARLENA_PP(1)));
}

PG_FUNCTION_INFO_V1(korin_sql_encrypt_bytea);
/* korin_encrypt_bytea(plain bytea, key bytea) returns text */
Datum korin_sql_encrypt_bytea(PG_FUNCTION_ARGS) {
    PG_RETURN_TEXT_P(encrypted(PG_GETARG_VARLENA_PP(0), PG_GETARG_VARLENA_PP(1)));
}

/* The lenient decryption of (cipher, key): white space dropped, then
   decrypt() by the library's field rules; the plain text's length in
   *length, or NULL with the failure. */
static struct varlena *decrypted_lenient(FunctionCallInfo fcinfo, const text *cipher_argument,
                                         const struct varlena *key_argument, size_t *length,
                                         struct failure *failure) {
    size_t cipher_length;
    const char *cipher = cipher_string(cipher_argument, true, &cipher_length, failure);
    if (cipher == NULL) return NULL;
    const char *key = key_string(fcinfo, key_argument);
    if (key == NULL) {
        failure->kind = KORIN_SQL_EMBEDDED_NUL;
        return NULL;
    }
    struct varlena *plain = palloc(VARHDRSZ + KORIN_PLAIN_TEXT_SIZE(cipher_length));
    int32_t code;
    if (decrypt(cipher, VARDATA(plain), key, &code) != KORIN_OK) {
        failure->kind = korin_sql_decrypt_failure(code);
        return NULL;
    }
    *length = strlen(VARDATA(plain));
    return plain;
}

/* The strict decryption of (cipher, key): the results of cipher_string
   followed by decrypt(), with the text checked as it is decoded, in place,
   and no length counted twice; the plain text's length in *length, or NULL
   with the failure. */
static struct varlena *decrypted_strict(FunctionCallInfo fcinfo, const text *cipher_argument,
                                        const struct varlena *key_argument, size_t *length,
                                        struct failure *failure) {
    const char *data = VARDATA_ANY(cipher_argument);
    size_t start, trimmed_length;
    korin_trim_white_space(data, VARSIZE_ANY_EXHDR(cipher_argument), &start, &trimmed_length);
    const char *key = key_string(fcinfo, key_argument);
    struct varlena *plain = palloc(VARHDRSZ + KORIN_PLAIN_TEXT_SIZE(trimmed_length));
    struct korin_cipher_text_fault fault;
    int32_t code = KORIN_OK;
    enum korin_cipher_text_fault_kind kind;
    if (key != NULL) {
        kind =
            korin_decrypt_strict(data + start, trimmed_length, key, VARSIZE_ANY_EXHDR(key_argument),
                                 VARDATA(plain), length, &code, &fault);
    } else {
        /* A key that holds a NUL byte is named as such for a cipher text only. */
        kind = trimmed_length == 0 ? KORIN_CIPHER_TEXT_WELL_FORMED
                                   : korin_check_cipher_text(data + start, trimmed_length, &fault);
        if (kind == KORIN_CIPHER_TEXT_WELL_FORMED) {
            failure->kind = KORIN_SQL_EMBEDDED_NUL;
            return NULL;
        }
    }
    if (kind != KORIN_CIPHER_TEXT_WELL_FORMED) {
        failure->kind = KORIN_SQL_NOT_A_CIPHER_TEXT;
        korin_sql_not_a_cipher_text(&fault, failure->message, sizeof failure->message);
        return NULL;
    }
    if (code != KORIN_OK) {
        failure->kind = korin_sql_decrypt_failure(code);
        return NULL;
    }
    return plain;
}

/* What (cipher, key) holds, as a text of the database's encoding or as
   bytes, or NULL with the failure. The key is text or bytea. */
static struct varlena *decrypted(FunctionCallInfo fcinfo, const text *cipher_argument,
                                 const struct varlena *key_argument, bool lenient, bool as_text,
                                 struct failure *failure) {
    size_t length = 0;
    struct varlena *plain =
        lenient ? decrypted_lenient(fcinfo, cipher_argument, key_argument, &length, failure)
                : decrypted_strict(fcinfo, cipher_argument, key_argument, &length, failure);
    if (plain == NULL) return NULL;
    /* A text is the stored bytes as they are, so they must already be valid
       in the database's encoding. */
    if (as_text && !pg_verifymbstr(VARDATA(plain), (int)length, true)) {
        failure->kind = KORIN_SQL_NOT_IN_ENCODING;
        return NULL;
    }
    SET_VARSIZE(plain, VARHDRSZ + length);
    return plain;
}

PG_FUNCTION_INFO_V1(korin_sql_decrypt);
/* korin_decrypt(cipher text, key text [, lenient boolean]) returns text */
Datum korin_sql_decrypt(PG_FUNCTION_ARGS) {
    struct failure failure = {KORIN_SQL_UNEXPECTED_CODE, ""};
    struct varlena *plain = decrypted(fcinfo, PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1),
                                      lenient_argument(fcinfo, 2), true, &failure);
    if (plain == NULL) report_failure(&failure);
    PG_RETURN_POINTER(plain);
}

PG_FUNCTION_INFO_V1(korin_sql_try_decrypt);
/* korin_try_decrypt(cipher text, key text [, lenient boolean]) returns text,
   NULL on any failure */
Datum korin_sql_try_decrypt(PG_FUNCTION_ARGS) {
    struct failure failure;
    struct varlena *plain = decrypted(fcinfo, PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1),
                                      lenient_argument(fcinfo, 2), true, &failure);
    if (plain == NULL) PG_RETURN_NULL();
    PG_RETURN_POINTER(plain);
}

PG_FUNCTION_INFO_V1(korin_sql_decrypt_bytea);
/* korin_decrypt_bytea(cipher text, key bytea) returns bytea */
Datum korin_sql_decrypt_bytea(PG_FUNCTION_ARGS) {
    struct failure failure = {KORIN_SQL_UNEXPECTED_CODE, ""};
    struct varlena *plain =
        decrypted(fcinfo, PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1), false, false, &failure);
    if (plain == NULL) report_failure(&failure);
    PG_RETURN_POINTER(plain);
}

PG_FUNCTION_INFO_V1(korin_sql_try_decrypt_bytea);
/* korin_try_decrypt_bytea(cipher text, key bytea) returns bytea, NULL on any
   failure */
Datum korin_sql_try_decrypt_bytea(PG_FUNCTION_ARGS) {
    struct failure failure;
    struct varlena *plain =
        decrypted(fcinfo, PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1), false, false, &failure);
    if (plain == NULL) PG_RETURN_NULL();
    PG_RETURN_POINTER(plain);
}

/* Whether (cipher, key) holds plain, ignoring ASCII case: 1 or 0, or -1 with
   the failure. plain and key are text or bytea. */
static int matched(FunctionCallInfo fcinfo, const text *cipher_argument,
                   const struct varlena *plain_argument, const struct varlena *key_argument,
                   bool lenient, struct failure *failure) {
    size_t cipher_length;
    const char *cipher = cipher_string(cipher_argument, lenient, &cipher_length, failure);
    if (cipher == NULL) return -1;
    const char *plain = argument_string(plain_argument);
    const char *key = key_string(fcinfo, key_argument);
    if (plain == NULL || key == NULL) {
        failure->kind = KORIN_SQL_EMBEDDED_NUL;
        return -1;
    }
    int32_t code;
    switch (compare(cipher, plain, key, &code)) {
        case KORIN_OK:
            return 1;
        case KORIN_COMPARE_DIFFERENT:
            return 0;
        default:
            failure->kind = korin_sql_decrypt_failure(code);
            return -1;
    }
}

PG_FUNCTION_INFO_V1(korin_sql_matches);
/* korin_matches(cipher text, plain text, key text [, lenient boolean])
   returns boolean */
Datum korin_sql_matches(PG_FUNCTION_ARGS) {
    struct failure failure = {KORIN_SQL_UNEXPECTED_CODE, ""};
    const int found = matched(fcinfo, PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1),
                              PG_GETARG_VARLENA_PP(2), lenient_argument(fcinfo, 3), &failure);
    if (found < 0) report_failure(&failure);
    PG_RETURN_BOOL(found == 1);
}

PG_FUNCTION_INFO_V1(korin_sql_try_matches);
/* korin_try_matches(cipher text, plain text, key text) returns boolean, NULL
   on any failure */
Datum korin_sql_try_matches(PG_FUNCTION_ARGS) {
    struct failure failure;
    const int found = matched(fcinfo, PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1),
                              PG_GETARG_VARLENA_PP(2), false, &failure);
    if (found < 0) PG_RETURN_NULL();
    PG_RETURN_BOOL(found == 1);
}

PG_FUNCTION_INFO_V1(korin_sql_matches_bytea);
/* korin_matches_bytea(cipher text, plain bytea, key bytea) returns boolean */
Datum korin_sql_matches_bytea(PG_FUNCTION_ARGS) {
    struct failure failure = {KORIN_SQL_UNEXPECTED_CODE, ""};
    const int found = matched(fcinfo, PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1),
                              PG_GETARG_VARLENA_PP(2), false, &failure);
    if (found < 0) report_failure(&failure);
    PG_RETURN_BOOL(found == 1);
}

PG_FUNCTION_INFO_V1(korin_sql_version);
/* korin_version() returns text */
Datum korin_sql_version(PG_FUNCTION_ARGS) {
    (void)fcinfo;
    char version[KORIN_VERSION_TEXT_SIZE];
    encrypt_version(version);
    PG_RETURN_TEXT_P(cstring_to_text(version));
}
