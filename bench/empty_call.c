/* A function that does nothing, of the shape of the library's text calls:
   the floor of one call through a binding's foreign-function interface, for
   the Java and .NET benchmarks. */
#include <stdint.h>

__attribute__((visibility("default"))) int32_t korin_bench_empty_call(const char *first,
                                                                      char *second, const char *key,
                                                                      int32_t *result) {
    (void)first;
    (void)second;
    (void)key;
    (void)result;
    return 0;
}
