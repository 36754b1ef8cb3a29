/* The message a korin_* SQL function fails with, shared by the SQLite and
   PostgreSQL extensions so that both report the same texts: the library's
   words for its result codes (korin_safe_result_message) and the failure of
   a result too long for a database; and the comparison both call. */
#ifndef KORIN_SQL_FAILURES_H
#define KORIN_SQL_FAILURES_H

#include <stddef.h>
#include <stdint.h>

#include "korin_encrypt_safe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A result longer than the database's largest value, refused before it is
   made. */
#define KORIN_SQL_TOO_LONG "text too long for a result"

/* Room for any message korin_sql_result_message writes, with its NUL. */
#define KORIN_SQL_MESSAGE_SIZE (32 + KORIN_SAFE_REASON_SIZE)

/* The message of `code` from `operation` (KORIN_SAFE_ENCRYPT ...) in
   `message` (`size` bytes): "not a cipher text: <reason>" for
   KORIN_SAFE_NOT_A_CIPHER_TEXT, the library's message for any other code it
   has one for, and a fixed text for one it has none for. No argument's value
   reaches it, only the reason with at most one character of a cipher text. */
void korin_sql_result_message(int operation, int32_t code, const char *reason, char *message,
                              size_t size);

/* korin_safe_compare, but for one fault of it: an empty or all-white cipher
   text under a key that is too short is refused there as no cipher text,
   where korin_safe_decrypt and the header give the short key. */
int32_t korin_sql_compare(const char *cipher, size_t cipher_length, const char *plain,
                          size_t plain_length, const char *key, size_t key_length, unsigned flags,
                          char *reason, size_t reason_size);

#ifdef __cplusplus
}
#endif

#endif /* KORIN_SQL_FAILURES_H */
