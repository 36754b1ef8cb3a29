/* A host written in C: every export of the public header, called from C and
   checked. Takes a folder for its scratch files. Exits non-zero on a fault. */
#include <stdio.h>
#include <string.h>

#include "korin_encrypt.h"

static int failures = 0;

#define CHECK(condition)                                                            \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                             \
        }                                                                           \
    } while (0)

static long file_length(const char *path) {
    FILE *file = fopen(path, "rb");
    long length;
    if (file == NULL) return -1;
    fseek(file, 0, SEEK_END);
    length = ftell(file);
    fclose(file);
    return length;
}

int main(int argc, char **argv) {
    const char *folder = argc > 1 ? argv[1] : ".";
    const char *key = "c host key";
    char version[KORIN_VERSION_TEXT_SIZE];
    char cipher[6 + 2 * 5 + 1];
    char plain[6];
    char result_text[KORIN_RESULT_TEXT_SIZE];
    int32_t code = 99;
    char input_path[4096], cipher_path[4096], output_path[4096];
    FILE *file;

    encrypt_version(version);
    CHECK(memcmp(version, "1.05 22/08/2000 PQT", 20) == 0);

    CHECK(encrypt("Hello", cipher, key, &code) == 0 && code == 0);
    CHECK(strlen(cipher) == 16);
    CHECK(decrypt(cipher, plain, key, &code) == 0 && code == 0);
    CHECK(strcmp(plain, "Hello") == 0);
    CHECK(compare(cipher, "HELLO", key, &code) == 0);
    CHECK(compare(cipher, "Help!", key, &code) == -5 && code == -5);
    CHECK(encrypt("Hello", cipher, "four", &code) == -3 && code == -3);

    pencrypt("World", cipher, key, result_text);
    CHECK(strcmp(result_text, "0") == 0);
    pdecrypt(cipher, plain, key, result_text);
    CHECK(strcmp(result_text, "0") == 0 && strcmp(plain, "World") == 0);
    pcompare(cipher, "world", key, result_text);
    CHECK(strcmp(result_text, "0") == 0);
    pencrypt("", cipher, key, result_text);
    CHECK(strcmp(result_text, "-4") == 0);
    pdecrypt(cipher, plain, "1234", result_text);
    CHECK(strcmp(result_text, "-1") == 0);

    snprintf(input_path, sizeof input_path, "%s/c_host.bin", folder);
    snprintf(cipher_path, sizeof cipher_path, "%s/c_host.bin.cipher", folder);
    snprintf(output_path, sizeof output_path, "%s/c_host.bin.back", folder);
    file = fopen(input_path, "wb");
    CHECK(file != NULL);
    if (file != NULL) {
        fwrite("\0\r\n\x80\xff", 1, 5, file);
        fclose(file);
    }
    CHECK(encryptf(input_path, cipher_path, key, &code) == 0 && code == 0);
    CHECK(file_length(cipher_path) == 6 + 2 * 5);
    CHECK(decryptf(cipher_path, output_path, key, &code) == 0 && code == 0);
    CHECK(file_length(output_path) == 5);
    pencryptf(input_path, cipher_path, key, result_text);
    CHECK(strcmp(result_text, "0") == 0);
    pdecryptf(cipher_path, output_path, "wrong key", result_text);
    CHECK(strcmp(result_text, "-6") == 0);
    CHECK(file_length(output_path) == 0);

    if (failures == 0) printf("all checks passed\n");
    return failures == 0 ? 0 : 1;
}
