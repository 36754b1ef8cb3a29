/* Uses the installed C header: a round trip through both families. */
#include <korin_encrypt.h>
#include <stdio.h>
#include <string.h>

/* Encrypts with the integer family and decrypts with the text family, so each must read the
   other's form; the exit status is 1 at the first mismatch. */
int main(void) {
    const char *key = "installed key";
    /* Nine is the length of "some text"; the size counts the closing NUL, which the - 1 takes off
       again. */
    char cipher[KORIN_CIPHER_TEXT_SIZE(9)],
        plain[KORIN_PLAIN_TEXT_SIZE(KORIN_CIPHER_TEXT_SIZE(9) - 1)],
        result_text[KORIN_RESULT_TEXT_SIZE];
    char version[KORIN_VERSION_TEXT_SIZE];
    /* Starts as a value other than KORIN_OK, so a call that stores nothing fails the check. */
    int32_t result = 1;
    if (encrypt("some text", cipher, key, &result) != KORIN_OK || result != KORIN_OK) return 1;
    pdecrypt(cipher, plain, key, result_text);
    if (strcmp(result_text, "0") != 0 || strcmp(plain, "some text") != 0) return 1;
    encrypt_version(version);
    printf("C consumer: %s\n", version);
    return 0;
}
