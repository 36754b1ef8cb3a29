/* A small host program: encrypts and decrypts a built-in sample text and a
   sample file through the public header, and prints what it did. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "korin_encrypt.h"

static const char sample_text[] = "Meet me at the old mill at 6 o'clock.";
static const char sample_key[] = "correct horse";
/* Includes bytes that a text mode could change or stop at, such as CR LF and 0x1a, hence the
   binary modes below. No NUL is added to this array, so sizeof gives exactly the 14 bytes listed. */
static const unsigned char sample_file[] = {'l',  'i',  'n',  'e', '\r', '\n', 0x00,
                                            0x1a, 0x80, 0xff, 'e', 'n',  'd',  '\n'};

/* Returns 1 only when every byte was written and the close succeeded. fclose comes first in the
   condition, so the file is closed after a short write too. */
static int write_sample_file(const char *path) {
    FILE *file = fopen(path, "wb");
    if (file == NULL) return 0;
    size_t written = fwrite(sample_file, 1, sizeof sample_file, file);
    return fclose(file) == 0 && written == sizeof sample_file;
}

/* Returns the number of bytes read into `content`, at most `capacity`, or -1 when the file cannot
   be opened. No NUL is added. */
static long file_size(const char *path, unsigned char *content, size_t capacity) {
    FILE *file = fopen(path, "rb");
    if (file == NULL) return -1;
    size_t got = fread(content, 1, capacity, file);
    fclose(file);
    return (long)got;
}

int main(int argc, char **argv) {
    const char *folder = argc > 1 ? argv[1] : ".";
    char version[KORIN_VERSION_TEXT_SIZE];
    /* sizeof counts the NUL, so 1 is taken off: the sample's 37 characters set the size of
       `cipher`, which in turn sets the room for `decrypted`. */
    char cipher[KORIN_CIPHER_TEXT_SIZE(sizeof sample_text - 1)];
    char decrypted[KORIN_PLAIN_TEXT_SIZE(sizeof cipher - 1)];
    char result_text[KORIN_RESULT_TEXT_SIZE];
    int32_t code = 0;

    encrypt_version(version);
    printf("korin_encrypt %s\n", version);

    if (encrypt(sample_text, cipher, sample_key, &code) != KORIN_OK) {
        fprintf(stderr, "encrypt failed with %d\n", (int)code);
        return EXIT_FAILURE;
    }
    printf("text:       %s\ncipher:     %s\n", sample_text, cipher);
    pdecrypt(cipher, decrypted, sample_key, result_text);
    printf("decrypted:  %s (result \"%s\")\n", decrypted, result_text);
    printf("compare with the same text in capitals: %d\n",
           (int)compare(cipher, "MEET ME AT THE OLD MILL AT 6 O'CLOCK.", sample_key, &code));
    printf("compare under a wrong key: %d\n",
           (int)compare(cipher, sample_text, "wrong key", &code));

    char plain_path[4096], cipher_path[4096], back_path[4096];
    snprintf(plain_path, sizeof plain_path, "%s/sample.bin", folder);
    snprintf(cipher_path, sizeof cipher_path, "%s/sample.bin.korin", folder);
    snprintf(back_path, sizeof back_path, "%s/sample.decrypted.bin", folder);
    if (!write_sample_file(plain_path)) {
        fprintf(stderr, "cannot write %s\n", plain_path);
        return EXIT_FAILURE;
    }
    encryptf(plain_path, cipher_path, sample_key, &code);
    unsigned char content[256];
    /* Reads at most 255 of the 256 bytes, so the NUL fits at content[255] at the latest. A result
       of -1 puts it at index 0, and an empty string is printed. */
    long cipher_length = file_size(cipher_path, content, sizeof content - 1);
    content[cipher_length < 0 ? 0 : cipher_length] = '\0';
    printf("encryptf %s -> %s: %d, %ld characters: %s\n", plain_path, cipher_path, (int)code,
           cipher_length, (const char *)content);
    decryptf(cipher_path, back_path, sample_key, &code);
    long back_length = file_size(back_path, content, sizeof content);
    /* The length is tested first, so memcmp sees only bytes just read and none left in the buffer
       from the cipher file. */
    int same = back_length == (long)sizeof sample_file &&
               memcmp(content, sample_file, sizeof sample_file) == 0;
    printf("decryptf %s -> %s: %d, %ld bytes, %s\n", cipher_path, back_path, (int)code, back_length,
           same ? "identical to the original" : "DIFFERENT from the original");
    /* Success needs both round trips, text and file; the compare results are only printed. */
    return same && strcmp(decrypted, sample_text) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
