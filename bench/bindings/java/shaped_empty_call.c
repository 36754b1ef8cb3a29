/* A function that does nothing, with korin_safe_decrypt's ten arguments: what
   the Java binding's one call costs through JNA's direct mapping, whose price
   grows with the number of arguments, without the library's work. The
   decrypt benchmark (DecryptBench.java) prints it for information beside its
   language floor, which calls the four-argument bench/empty_call.c. */
#include <stddef.h>
#include <stdint.h>

__attribute__((visibility("default"))) int32_t korin_bench_shaped_empty_call(
    const char *cipher, size_t cipher_length, const char *key, size_t key_length, unsigned flags,
    char *output, size_t output_size, size_t *plain_length, char *reason, size_t reason_size) {
    (void)cipher;
    (void)cipher_length;
    (void)key;
    (void)key_length;
    (void)flags;
    (void)output;
    (void)output_size;
    (void)plain_length;
    (void)reason;
    (void)reason_size;
    return 0;
}
