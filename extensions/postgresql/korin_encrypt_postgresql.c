/* PostgreSQL extension module: the korin_* SQL functions over the text
   operations of korin_encrypt_safe, which decides every result from the
   bytes of the arguments. The functions are declared by korin_encrypt--1.1.sql
   (and korin_encrypt--1.0.sql, whose functions keep their entry points here).
   Errors carry fixed messages only, and for a text that is no cipher text the
   reason with at most one of its characters: no key reaches a message or the
   server log. */
#include "postgres.h"

#include "fmgr.h"
#include "korin_encrypt.h"
#include "korin_encrypt_safe.h"
#include "mb/pg_wchar.h"
#include "sql_failures.h"
#include "utils/builtins.h"
#include "utils/memutils.h"
/* The varlena macros moved out of postgres.h in PostgreSQL 16. */
#if PG_VERSION_NUM >= 160000
#include "varatt.h"
#endif

PG_MODULE_MAGIC;

/* A decrypted text that the database's encoding cannot hold: the module's
   own failure, beside the library's result codes. */
#define NOT_IN_ENCODING INT32_MIN
static const char not_in_encoding[] =
    "the checksum matched, but the decrypted bytes are not a text in the database encoding: a "
    "wrong key (1 in 256 pass the checksum) or a text in another code page: see "
    "korin_decrypt_bytea";

/* Why an operation (KORIN_SAFE_ENCRYPT ...) failed: the library's code and,
   for a text that is no cipher text, its reason. */
struct failure {
    int operation;
    int32_t code;
    char reason[KORIN_SAFE_REASON_SIZE];
};

/* The SQLSTATE of a failure: argument values the operation refuses are
   invalid parameters, a stored value that cannot be read is a data
   exception. */
static int sqlstate(const struct failure *failure) {
    switch (failure->code) {
        case KORIN_SAFE_NOT_A_CIPHER_TEXT:
            return ERRCODE_INVALID_TEXT_REPRESENTATION; /* 22P02 */
        case KORIN_SAFE_HOLDS_NUL:
        case NOT_IN_ENCODING:
            return ERRCODE_CHARACTER_NOT_IN_REPERTOIRE; /* 22021 */
        default:
            break;
    }
    if (failure->operation == KORIN_SAFE_ENCRYPT) {
        if (failure->code == KORIN_ENCRYPT_KEY_TOO_SHORT ||
            failure->code == KORIN_ENCRYPT_PLAIN_EMPTY) {
            return ERRCODE_INVALID_PARAMETER_VALUE; /* 22023 */
        }
    } else {
        switch (failure->code) {
            case KORIN_DECRYPT_KEY_TOO_SHORT:
            case KORIN_DECRYPT_CIPHER_EMPTY:
                return ERRCODE_INVALID_PARAMETER_VALUE; /* 22023 */
            case KORIN_DECRYPT_CHECKSUM_MISMATCH:
                return ERRCODE_DATA_EXCEPTION; /* 22000 */
            default:
                break;
        }
    }
    return ERRCODE_INTERNAL_ERROR; /* XX000 */
}

static void report(const struct failure *failure) pg_attribute_noreturn();
static void report(const struct failure *failure) {
    char message[KORIN_SQL_MESSAGE_SIZE];
    const char *text = not_in_encoding;
    if (failure->code != NOT_IN_ENCODING) {
        korin_sql_result_message(failure->operation, failure->code, failure->reason, message,
                                 sizeof message);
        text = message;
    }
    ereport(ERROR, (errcode(sqlstate(failure)), errmsg("%s", text)));
}

/* The lenient argument of the forms that have one, as the library's flags. */
static unsigned lenient_argument(FunctionCallInfo fcinfo, int index) {
    return PG_NARGS() > index && PG_GETARG_BOOL(index) ? KORIN_SAFE_LENIENT : 0;
}

/* The cipher text of (plain, key), text or bytea. */
static text *encrypted(const struct varlena *plain, const struct varlena *key) {
    const size_t plain_length = VARSIZE_ANY_EXHDR(plain);
    if (plain_length > (MaxAllocSize - VARHDRSZ - KORIN_SAFE_CIPHER_TEXT_SIZE(0)) / 2) {
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("%s", KORIN_SQL_TOO_LONG)));
    }
    const size_t size = KORIN_SAFE_CIPHER_TEXT_SIZE(plain_length);
    text *cipher = palloc(VARHDRSZ + size);
    size_t cipher_length = 0;
    struct failure failure = {KORIN_SAFE_ENCRYPT, KORIN_OK, ""};
    failure.code =
        korin_safe_encrypt(VARDATA_ANY(plain), plain_length, VARDATA_ANY(key),
                           VARSIZE_ANY_EXHDR(key), VARDATA(cipher), size, &cipher_length);
    if (failure.code != KORIN_OK) report(&failure);
    SET_VARSIZE(cipher, VARHDRSZ + cipher_length);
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

/* What (cipher, key) holds, as a text of the database's encoding or as
   bytes, or NULL with the failure. The key is text or bytea, given to the
   library as its bytes, as is the cipher text. */
static struct varlena *decrypted(const text *cipher, const struct varlena *key, unsigned flags,
                                 bool as_text, struct failure *failure) {
    const size_t cipher_length = VARSIZE_ANY_EXHDR(cipher);
    const size_t size = KORIN_SAFE_PLAIN_TEXT_SIZE(cipher_length);
    struct varlena *plain = palloc(VARHDRSZ + size);
    size_t length = 0;
    failure->operation = KORIN_SAFE_DECRYPT;
    failure->code = korin_safe_decrypt(VARDATA_ANY(cipher), cipher_length, VARDATA_ANY(key),
                                       VARSIZE_ANY_EXHDR(key), flags, VARDATA(plain), size, &length,
                                       failure->reason, sizeof failure->reason);
    if (failure->code != KORIN_OK) return NULL;
    /* A text is the stored bytes as they are, so they must already be valid
       in the database's encoding. */
    if (as_text && !pg_verifymbstr(VARDATA(plain), (int)length, true)) {
        failure->code = NOT_IN_ENCODING;
        return NULL;
    }
    SET_VARSIZE(plain, VARHDRSZ + length);
    return plain;
}

PG_FUNCTION_INFO_V1(korin_sql_decrypt);
/* korin_decrypt(cipher text, key text [, lenient boolean]) returns text */
Datum korin_sql_decrypt(PG_FUNCTION_ARGS) {
    struct failure failure;
    struct varlena *plain = decrypted(PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1),
                                      lenient_argument(fcinfo, 2), true, &failure);
    if (plain == NULL) report(&failure);
    PG_RETURN_POINTER(plain);
}

PG_FUNCTION_INFO_V1(korin_sql_try_decrypt);
/* korin_try_decrypt(cipher text, key text [, lenient boolean]) returns text,
   NULL on any failure */
Datum korin_sql_try_decrypt(PG_FUNCTION_ARGS) {
    struct failure failure;
    struct varlena *plain = decrypted(PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1),
                                      lenient_argument(fcinfo, 2), true, &failure);
    if (plain == NULL) PG_RETURN_NULL();
    PG_RETURN_POINTER(plain);
}

PG_FUNCTION_INFO_V1(korin_sql_decrypt_bytea);
/* korin_decrypt_bytea(cipher text, key bytea) returns bytea */
Datum korin_sql_decrypt_bytea(PG_FUNCTION_ARGS) {
    struct failure failure;
    struct varlena *plain =
        decrypted(PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1), 0, false, &failure);
    if (plain == NULL) report(&failure);
    PG_RETURN_POINTER(plain);
}

PG_FUNCTION_INFO_V1(korin_sql_try_decrypt_bytea);
/* korin_try_decrypt_bytea(cipher text, key bytea) returns bytea, NULL on any
   failure */
Datum korin_sql_try_decrypt_bytea(PG_FUNCTION_ARGS) {
    struct failure failure;
    struct varlena *plain =
        decrypted(PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1), 0, false, &failure);
    if (plain == NULL) PG_RETURN_NULL();
    PG_RETURN_POINTER(plain);
}

/* Whether (cipher, key) holds plain, ignoring ASCII case: 1 or 0, or -1 with
   the failure. plain and key are text or bytea. */
static int matched(const text *cipher, const struct varlena *plain, const struct varlena *key,
                   unsigned flags, struct failure *failure) {
    failure->operation = KORIN_SAFE_COMPARE;
    failure->code =
        korin_sql_compare(VARDATA_ANY(cipher), VARSIZE_ANY_EXHDR(cipher), VARDATA_ANY(plain),
                          VARSIZE_ANY_EXHDR(plain), VARDATA_ANY(key), VARSIZE_ANY_EXHDR(key), flags,
                          failure->reason, sizeof failure->reason);
    switch (failure->code) {
        case KORIN_OK:
            return 1;
        case KORIN_COMPARE_DIFFERENT:
            return 0;
        default:
            return -1;
    }
}

PG_FUNCTION_INFO_V1(korin_sql_matches);
/* korin_matches(cipher text, plain text, key text [, lenient boolean])
   returns boolean */
Datum korin_sql_matches(PG_FUNCTION_ARGS) {
    struct failure failure;
    const int found = matched(PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1),
                              PG_GETARG_VARLENA_PP(2), lenient_argument(fcinfo, 3), &failure);
    if (found < 0) report(&failure);
    PG_RETURN_BOOL(found == 1);
}

PG_FUNCTION_INFO_V1(korin_sql_try_matches);
/* korin_try_matches(cipher text, plain text, key text) returns boolean, NULL
   on any failure */
Datum korin_sql_try_matches(PG_FUNCTION_ARGS) {
    struct failure failure;
    const int found = matched(PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1),
                              PG_GETARG_VARLENA_PP(2), 0, &failure);
    if (found < 0) PG_RETURN_NULL();
    PG_RETURN_BOOL(found == 1);
}

PG_FUNCTION_INFO_V1(korin_sql_matches_bytea);
/* korin_matches_bytea(cipher text, plain bytea, key bytea) returns boolean */
Datum korin_sql_matches_bytea(PG_FUNCTION_ARGS) {
    struct failure failure;
    const int found = matched(PG_GETARG_TEXT_PP(0), PG_GETARG_VARLENA_PP(1),
                              PG_GETARG_VARLENA_PP(2), 0, &failure);
    if (found < 0) report(&failure);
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
