/* The core's file operations and decryption from a shell, for the table of
   output-safety cases that runs against the core and every binding alike:
       core_file_tool encrypt-file|decrypt-file INPUT OUTPUT KEY [force]
       core_file_tool decrypt-code CIPHER_HEX KEY strict|lenient
   A failed file operation exits 1 and prints "failed CODE ERRNO" and the
   message on standard error; decrypt-code prints "result CODE". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "korin_encrypt_safe.h"

static int file_command(const char *command, char **arguments, int count) {
    const int decrypting = strcmp(command, "decrypt-file") == 0;
    const unsigned flags = count == 4 && strcmp(arguments[3], "force") == 0 ? KORIN_SAFE_FORCE : 0;
    int system_error = 0;
    char message[KORIN_SAFE_MESSAGE_SIZE];
    const int32_t code = (decrypting ? korin_safe_decrypt_file : korin_safe_encrypt_file)(
        arguments[0], strlen(arguments[0]), arguments[1], strlen(arguments[1]), arguments[2],
        strlen(arguments[2]), flags, &system_error, message, sizeof message);
    if (code == 0) return 0;
    fprintf(stderr, "failed %d %d\n%s\n", (int)code, system_error, message);
    return 1;
}

static int decrypt_code(const char *hex, const char *key, const char *mode) {
    const size_t length = strlen(hex) / 2;
    char *cipher = malloc(length + 1);
    char *plain = malloc(KORIN_SAFE_PLAIN_TEXT_SIZE(length));
    if (cipher == NULL || plain == NULL) return 3;
    for (size_t i = 0; i < length; ++i) {
        unsigned byte = 0;
        if (sscanf(hex + 2 * i, "%2x", &byte) != 1) return 2;
        cipher[i] = (char)byte;
    }
    size_t plain_length = 0;
    const int32_t code = korin_safe_decrypt(
        cipher, length, key, strlen(key), strcmp(mode, "lenient") == 0 ? KORIN_SAFE_LENIENT : 0,
        plain, KORIN_SAFE_PLAIN_TEXT_SIZE(length), &plain_length, NULL, 0);
    printf("result %d\n", (int)code);
    free(cipher);
    free(plain);
    return 0;
}

int main(int count, char **arguments) {
    if (count >= 5 && count <= 6 &&
        (strcmp(arguments[1], "encrypt-file") == 0 || strcmp(arguments[1], "decrypt-file") == 0)) {
        return file_command(arguments[1], arguments + 2, count - 2);
    }
    if (count == 5 && strcmp(arguments[1], "decrypt-code") == 0) {
        return decrypt_code(arguments[2], arguments[3], arguments[4]);
    }
    fprintf(stderr,
            "usage: core_file_tool encrypt-file|decrypt-file INPUT OUTPUT KEY [force]\n"
            "       core_file_tool decrypt-code CIPHER_HEX KEY strict|lenient\n");
    return 2;
}
