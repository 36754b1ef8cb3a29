/*
 * Turns a result code into the message a SQL function reports, and runs the comparison, asking
 * korin_safe_decrypt for a second opinion when a cipher text is refused under a short key.
 */
#include "sql_failures.h"

#include <stdio.h>

#include "korin_encrypt.h"

void korin_sql_result_message(int operation, int32_t code, const char *reason, char *message,
                              size_t size) {
    const char *text = korin_safe_result_message(operation, code);
    if (text == NULL) {
        snprintf(message, size, "unexpected result code %d from the library", (int)code);
    } else if (code == KORIN_SAFE_NOT_A_CIPHER_TEXT && reason != NULL && reason[0] != '\0') {
        snprintf(message, size, "%s: %s", text, reason);
    } else {
        /* The text is passed as an argument, not as the format, so a percent sign in it is printed
           as it stands. */
        snprintf(message, size, "%s", text);
    }
}

int32_t korin_sql_compare(const char *cipher, size_t cipher_length, const char *plain,
                          size_t plain_length, const char *key, size_t key_length, unsigned flags,
                          char *reason, size_t reason_size) {
    const int32_t code = korin_safe_compare(cipher, cipher_length, plain, plain_length, key,
                                            key_length, flags, reason, reason_size);
    if (code != KORIN_SAFE_NOT_A_CIPHER_TEXT || key_length >= KORIN_MIN_KEY_LENGTH) return code;
    /* A strict decryption of such a text needs a byte of room and gives the
       short key; of any other text it is the same refusal. */
    char empty[1];
    const int32_t decrypted = korin_safe_decrypt(cipher, cipher_length, key, key_length, flags,
                                                 empty, sizeof empty, NULL, reason, reason_size);
    /* Only the short-key code replaces the first answer; whatever else the decryption returns, the
       comparison's refusal stands. */
    return decrypted == KORIN_DECRYPT_KEY_TOO_SHORT ? decrypted : code;
}
