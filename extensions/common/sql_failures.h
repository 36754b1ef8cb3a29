/* Why a korin_* SQL function fails, and the message it reports. Shared by the
   SQLite and PostgreSQL extensions, so both report the same texts. */
#ifndef KORIN_SQL_FAILURES_H
#define KORIN_SQL_FAILURES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum korin_sql_failure {
    KORIN_SQL_KEY_TOO_SHORT,
    KORIN_SQL_PLAIN_EMPTY,
    KORIN_SQL_CIPHER_EMPTY,
    KORIN_SQL_CHECKSUM_MISMATCH,
    KORIN_SQL_NOT_A_CIPHER_TEXT, /* followed by ": <reason>" */
    KORIN_SQL_EMBEDDED_NUL,
    KORIN_SQL_NOT_IN_ENCODING, /* a decrypted text the database's encoding cannot hold */
    KORIN_SQL_TOO_LONG,        /* a result longer than the database's largest value */
    KORIN_SQL_UNEXPECTED_CODE,
    KORIN_SQL_FAILURE_COUNT
};

/* The message of a failure, a fixed text that names no argument's value. */
const char *korin_sql_message(enum korin_sql_failure failure);

/* The failure behind a result code of encrypt(). */
enum korin_sql_failure korin_sql_encrypt_failure(int32_t code);

/* The failure behind a result code of decrypt() or compare(), other than
   KORIN_COMPARE_DIFFERENT. */
enum korin_sql_failure korin_sql_decrypt_failure(int32_t code);

/* Room for any message korin_sql_cipher_text writes, with its NUL. */
#define KORIN_SQL_MESSAGE_SIZE 128

/* The part of `cipher` (`length` bytes) to give to the library: without the
   surrounding white space (" \t\r\n\v\f"), *trimmed_length bytes from
   *start. Returns 1 when it may be given; 0 when, unless `lenient`, it is
   not 6 + 2n hexadecimal digits, with "not a cipher text: <reason>" in
   `message` (`size` bytes), the reason in the program's words. An empty or
   all-white text passes: the library reports it. */
int korin_sql_cipher_text(const char *cipher, size_t length, int lenient, size_t *start,
                          size_t *trimmed_length, char *message, size_t size);

struct korin_cipher_text_fault;

/* "not a cipher text: <reason>" for `fault` (not a well-formed one) in
   `message` (`size` bytes), as korin_sql_cipher_text writes it. */
void korin_sql_not_a_cipher_text(const struct korin_cipher_text_fault *fault, char *message,
                                 size_t size);

#ifdef __cplusplus
}
#endif

#endif /* KORIN_SQL_FAILURES_H */
