/* The floors of the Node.js package's decrypt (decrypt_bench.js): an empty
   call, as a Node-API function for the addon and as a C function for
   koffi; one call of a Node-API function, as the package's addon is called,
   that takes the cipher text's UTF-8 bytes, copies a plain text's size of
   them into an output buffer and makes the string of that output. Beside
   them, the time korin_safe_decrypt itself takes, in a C loop, which no
   binding can go below. */
#define NAPI_VERSION 8
#include <node_api.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "korin_encrypt_safe.h"

#define ARGUMENTS(count)                                                              \
    size_t argc = (count);                                                            \
    napi_value argv[(count)];                                                         \
    if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok) return NULL; \
    if (argc < (count)) {                                                             \
        napi_throw_type_error(env, NULL, "too few arguments");                        \
        return NULL;                                                                  \
    }

/* The UTF-8 bytes of a string, allocated; NULL with an exception pending. */
static char *utf8_of(napi_env env, napi_value string, size_t *length) {
    if (napi_get_value_string_utf8(env, string, NULL, 0, length) != napi_ok) {
        napi_throw_type_error(env, NULL, "a string expected");
        return NULL;
    }
    char *bytes = malloc(*length + 1);
    if (bytes == NULL) {
        napi_throw_error(env, NULL, "out of memory");
        return NULL;
    }
    napi_get_value_string_utf8(env, string, bytes, *length + 1, length);
    return bytes;
}

/* A buffer kept from call to call, grown to `size` bytes; NULL when there
   is no room. */
struct kept {
    char *bytes;
    size_t size;
};

static char *room(struct kept *kept, size_t size) {
    if (size > kept->size) {
        char *bytes = realloc(kept->bytes, size);
        if (bytes == NULL) return NULL;
        kept->bytes = bytes;
        kept->size = size;
    }
    return kept->bytes;
}

static struct kept input_kept, output_kept;

/* copy(cipher: string, plainSize: number) -> string of plainSize - 1 bytes:
   the string's UTF-8 written in one pass into a kept buffer of three bytes
   for each UTF-16 unit, a plain text's size of it copied into another kept
   buffer, and the string made of that. */
static napi_value floor_copy(napi_env env, napi_callback_info info) {
    ARGUMENTS(2);
    size_t units, length;
    if (napi_get_value_string_utf16(env, argv[0], NULL, 0, &units) != napi_ok) {
        napi_throw_type_error(env, NULL, "a string expected");
        return NULL;
    }
    int64_t size = 0;
    napi_get_value_int64(env, argv[1], &size);
    char *input = room(&input_kept, 3 * units + 1);
    char *output = size >= 1 ? room(&output_kept, (size_t)size) : NULL;
    if (input == NULL || output == NULL) {
        napi_throw_error(env, NULL, "out of memory");
        return NULL;
    }
    napi_get_value_string_utf8(env, argv[0], input, 3 * units + 1, &length);
    if ((size_t)size > length + 1) {
        napi_throw_range_error(env, NULL, "copy(): a plain-text size within the cipher text");
        return NULL;
    }
    memcpy(output, input, (size_t)size - 1);
    output[size - 1] = '\0';
    napi_value result = NULL;
    napi_create_string_utf8(env, output, (size_t)size - 1, &result);
    return result;
}

/* empty(cipher, key, flags) -> undefined: a Node-API call that does nothing,
   the call's own cost. */
static napi_value floor_empty(napi_env env, napi_callback_info info) {
    (void)env;
    (void)info;
    return NULL;
}

/* A C function of korin_safe_decrypt's shape that does nothing, for koffi. */
__attribute__((visibility("default"))) int32_t korin_floor_empty_decrypt(
    const char *cipher, size_t cipher_length, const char *key, size_t key_length, unsigned flags,
    char *output, size_t output_size, size_t *plain_length, char *reason, size_t reason_size) {
    (void)cipher, (void)cipher_length, (void)key, (void)key_length, (void)flags;
    (void)output, (void)output_size, (void)plain_length, (void)reason, (void)reason_size;
    return 0;
}

static double now_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1e9 + (double)now.tv_nsec;
}

/* libraryNs(cipher: string, key: string, calls: number) -> number: the time
   of one strict korin_safe_decrypt, over `calls` calls into one buffer. */
static napi_value floor_library_ns(napi_env env, napi_callback_info info) {
    ARGUMENTS(3);
    size_t cipher_length, key_length;
    char *cipher = utf8_of(env, argv[0], &cipher_length);
    char *key = cipher != NULL ? utf8_of(env, argv[1], &key_length) : NULL;
    int64_t calls = 1;
    napi_get_value_int64(env, argv[2], &calls);
    size_t size = KORIN_SAFE_PLAIN_TEXT_SIZE(cipher_length);
    char *output = key != NULL ? malloc(size) : NULL;
    napi_value result = NULL;
    if (output != NULL) {
        int32_t failed = 0;
        double start = now_ns();
        for (int64_t i = 0; i < calls; ++i) {
            size_t plain_length;
            failed |= korin_safe_decrypt(cipher, cipher_length, key, key_length, 0, output, size,
                                         &plain_length, NULL, 0);
        }
        double elapsed = (now_ns() - start) / (double)(calls > 0 ? calls : 1);
        if (failed) {
            napi_throw_error(env, NULL, "libraryNs(): the cipher text does not decrypt");
        } else {
            napi_create_double(env, elapsed, &result);
        }
    } else if (key != NULL) {
        napi_throw_error(env, NULL, "out of memory");
    }
    free(output);
    free(key);
    free(cipher);
    return result;
}

NAPI_MODULE_INIT() {
    const napi_property_descriptor properties[] = {
        {"empty", NULL, floor_empty, NULL, NULL, NULL, napi_enumerable, NULL},
        {"copy", NULL, floor_copy, NULL, NULL, NULL, napi_enumerable, NULL},
        {"libraryNs", NULL, floor_library_ns, NULL, NULL, NULL, napi_enumerable, NULL},
    };
    napi_define_properties(env, exports, sizeof properties / sizeof properties[0], properties);
    return exports;
}
