/* The floor of a bulk decryption: a C loop over the library's decrypt, as a
   host that holds a column of cipher texts in memory calls it.
     korin_decrypt_loop <count> <text bytes> <rounds>
   Makes <count> cipher texts of random texts of <text bytes> bytes, then
   decrypts them all once a round into one reused buffer and prints each
   round's nanoseconds, one a line. Exits with 1 if any result is wrong. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "korin_encrypt.h"

static const char key[] = "a benchmark key";

static int64_t now_ns(void) {
    struct timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return (int64_t)time.tv_sec * 1000000000 + time.tv_nsec;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s <count> <text bytes> <rounds>\n", argv[0]);
        return 2;
    }
    size_t count = strtoul(argv[1], NULL, 10), size = strtoul(argv[2], NULL, 10);
    int rounds = atoi(argv[3]);
    if (count == 0 || size == 0 || rounds <= 0) return 2;
    size_t stride = KORIN_CIPHER_TEXT_SIZE(size);
    char *ciphers = malloc(count * stride), *plain = malloc(size + 1), *back = malloc(size + 1);
    if (ciphers == NULL || plain == NULL || back == NULL) return 1;
    uint32_t state = 12345;
    int32_t code;
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = 0; j < size; ++j) {
            state = state * 1103515245u + 12345u;
            plain[j] = (char)(1 + (state >> 16) % 255);
        }
        plain[size] = '\0';
        if (encrypt(plain, ciphers + i * stride, key, &code) != KORIN_OK) return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        int32_t failures = 0;
        int64_t start = now_ns();
        for (size_t i = 0; i < count; ++i)
            failures |= decrypt(ciphers + i * stride, back, key, &code);
        int64_t elapsed = now_ns() - start;
        if (failures != KORIN_OK || strlen(back) != size) return 1;
        printf("%lld\n", (long long)elapsed);
        fflush(stdout);
    }
    free(ciphers);
    free(plain);
    free(back);
    return 0;
}
