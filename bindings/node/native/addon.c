/* korin_encrypt.node: the text calls of the Node.js package over
   korin_encrypt_safe, without koffi's marshalling. Built on Node-API 8, so
   one build loads in every Node.js from 18 on.

   The package finds korin_encrypt_safe and hands its path over (`attach`);
   the addon opens that same file and calls it, so both ways to the library
   give the same results. Each call takes its arguments as the package's own
   calls do (strings as UTF-8, Buffers and Uint8Arrays as they are): a
   TypeError for another type, a RangeError for a key or text that is a lone
   surrogate or too long; everything else (a NUL byte, a cipher text that is
   not one, white space around it) the library decides, and its code becomes
   the package's KorinError. The package hands over its KorinError class and
   its limits once (`bind`); they are kept with this environment, so worker
   threads each have theirs, as they have their own work buffers. Every copy
   of a key or text is wiped before the call returns. */
#define NAPI_VERSION 8
#include <node_api.h>

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "korin_encrypt_safe.h"

typedef int32_t (*encrypt_function)(const char *, size_t, const char *, size_t, char *, size_t,
                                    size_t *);
typedef int32_t (*decrypt_function)(const char *, size_t, const char *, size_t, unsigned, char *,
                                    size_t, size_t *, char *, size_t);
typedef int32_t (*compare_function)(const char *, size_t, const char *, size_t, const char *,
                                    size_t, unsigned, char *, size_t);
typedef int32_t (*check_function)(const char *, size_t, char *, size_t);
typedef const char *(*message_function)(int, int32_t);

/* A work buffer of the environment, kept between calls at any size, so
   that a text of every size takes the same path: one that grows is replaced
   by one twice as large as it was or as large as the call needs (its old
   bytes wiped), and the largest a thread's calls needed is what it keeps. */
struct work_buffer {
    char *bytes;
    size_t size;
};

enum { CIPHER, KEY, PLAIN, OUTPUT, BUFFERS };

struct environment {
    napi_ref korin_error;
    size_t max_string_length;
    void *library;
    encrypt_function encrypt;
    decrypt_function decrypt;
    compare_function compare;
    check_function check;
    message_function message;
    struct work_buffer kept[BUFFERS];
};

/* Bytes of one argument or result of a call: `length` bytes at `bytes`, in a
   work buffer or the caller's Uint8Array (`borrowed`); the first `secret`
   bytes are wiped after the call. */
struct held {
    char *bytes;
    size_t length;
    size_t secret;
    int borrowed;
    int from_string;
};

/* Room for `size` bytes in the work buffer `slot`, grown if need be; 0
   (with an exception pending) when there is none. */
static int reserve(napi_env env, struct environment *environment, int slot, size_t size,
                   struct held *held) {
    struct work_buffer *buffer = &environment->kept[slot];
    held->borrowed = 0;
    held->length = 0;
    held->secret = 0;
    if (size > buffer->size) {
        size_t grown = buffer->size > SIZE_MAX / 2 ? SIZE_MAX : 2 * buffer->size;
        if (grown < size) grown = size;
        if (grown < 256) grown = 256;
        char *bytes = malloc(grown);
        if (bytes == NULL && grown > size) bytes = malloc(grown = size);
        if (bytes == NULL) {
            held->bytes = NULL;
            napi_throw_error(env, NULL, "out of memory");
            return 0;
        }
        if (buffer->bytes != NULL) explicit_bzero(buffer->bytes, buffer->size);
        free(buffer->bytes);
        buffer->bytes = bytes;
        buffer->size = grown;
    }
    held->bytes = buffer->bytes;
    return 1;
}

static void release(struct held *held) {
    if (held->bytes == NULL || held->borrowed) return;
    explicit_bzero(held->bytes, held->secret);
    held->bytes = NULL;
}

/* ------------------------------------------------------------ exceptions */

/* Throws `new KorinError(operation, code, reason ? { reason } : undefined)`. */
static void throw_korin(napi_env env, struct environment *environment, const char *operation,
                        int32_t code, const char *reason) {
    napi_value constructor, argv[3], error;
    if (environment->korin_error == NULL ||
        napi_get_reference_value(env, environment->korin_error, &constructor) != napi_ok) {
        napi_throw_error(env, NULL, "korin_encrypt.node: bind() was not called");
        return;
    }
    napi_create_string_utf8(env, operation, NAPI_AUTO_LENGTH, &argv[0]);
    napi_create_int32(env, code, &argv[1]);
    if (reason != NULL && reason[0] != '\0') {
        napi_value text;
        napi_create_object(env, &argv[2]);
        napi_create_string_utf8(env, reason, NAPI_AUTO_LENGTH, &text);
        napi_set_named_property(env, argv[2], "reason", text);
    } else {
        napi_get_undefined(env, &argv[2]);
    }
    if (napi_new_instance(env, constructor, 3, argv, &error) == napi_ok) napi_throw(env, error);
}

static void throw_range(napi_env env, const char *message) {
    napi_throw_range_error(env, NULL, message);
}

/* The name `typeof` gives, with null apart, as the package's messages say. */
static const char *type_name(napi_env env, napi_value value) {
    napi_valuetype type = napi_undefined;
    napi_typeof(env, value, &type);
    switch (type) {
        case napi_undefined:
            return "undefined";
        case napi_null:
            return "null";
        case napi_boolean:
            return "boolean";
        case napi_number:
            return "number";
        case napi_string:
            return "string";
        case napi_symbol:
            return "symbol";
        case napi_function:
            return "function";
        case napi_bigint:
            return "bigint";
        default:
            return "object";
    }
}

/* -------------------------------------------------------------- arguments */

enum kind { NEITHER, STRING, BYTES };

/* A string or a Uint8Array (a Buffer among them). */
static enum kind kind_of(napi_env env, napi_value value) {
    napi_valuetype type;
    if (napi_typeof(env, value, &type) != napi_ok) return NEITHER;
    if (type == napi_string) return STRING;
    if (type != napi_object) return NEITHER;
    bool typed = false;
    napi_is_typedarray(env, value, &typed);
    if (!typed) return NEITHER;
    napi_typedarray_type array_type;
    napi_get_typedarray_info(env, value, &array_type, NULL, NULL, NULL, NULL);
    return array_type == napi_uint8_array ? BYTES : NEITHER;
}

/* Whether the string's `units` UTF-16 units hold a surrogate without its pair. */
static int lone_surrogate(napi_env env, napi_value string, size_t units) {
    char16_t local[512];
    char16_t *copy = units < sizeof local / sizeof local[0] ? local : malloc((units + 1) * 2);
    if (copy == NULL) return 0;
    napi_get_value_string_utf16(env, string, copy, units + 1, &units);
    int lone = 0;
    for (size_t i = 0; i < units && !lone; ++i) {
        if (copy[i] >= 0xd800 && copy[i] <= 0xdbff && i + 1 < units && copy[i + 1] >= 0xdc00 &&
            copy[i + 1] <= 0xdfff) {
            ++i;
        } else if (copy[i] >= 0xd800 && copy[i] <= 0xdfff) {
            lone = 1;
        }
    }
    if (copy != local) free(copy);
    return lone;
}

/* A string as UTF-8, or the bytes of a Uint8Array, into the work buffer
   `slot`; a key or text (`secret`) is copied and wiped after the call, a
   cipher text's bytes are only viewed. 0 with an exception pending for
   another type; `what` names the argument. */
static char empty[1];

static int hold(napi_env env, struct environment *environment, napi_value value, int slot,
                int secret, struct held *held, const char *operation, const char *what) {
    held->bytes = NULL;
    /* A string is written as UTF-8 into the work buffer as it is: with room
       left for a character of four bytes after it, it was written whole;
       else its length is asked for, the buffer grows to it and that room,
       and it is written again. Anything else is asked whether it is a
       Uint8Array. */
    struct work_buffer *buffer = &environment->kept[slot];
    size_t units, length;
    enum kind kind = STRING;
    if (buffer->size != 0 &&
        napi_get_value_string_utf8(env, value, buffer->bytes, buffer->size, &length) == napi_ok) {
        if (length + 5 <= buffer->size) {
            held->bytes = buffer->bytes;
            held->length = length;
            held->secret = secret ? length + 1 : 0;
            held->borrowed = 0;
            held->from_string = 1;
            return 1;
        }
        explicit_bzero(buffer->bytes, length + 1);
    }
    if (napi_get_value_string_utf16(env, value, NULL, 0, &units) != napi_ok)
        kind = kind_of(env, value);
    held->from_string = kind == STRING;
    if (kind == NEITHER) {
        char message[256];
        snprintf(message, sizeof message,
                 "%s: the %s must be a string, Buffer or Uint8Array, got %s", operation, what,
                 type_name(env, value));
        napi_throw_type_error(env, NULL, message);
        return 0;
    }
    if (kind == BYTES) {
        void *data;
        napi_get_typedarray_info(env, value, NULL, &length, &data, NULL, NULL);
        if (!secret) {
            held->length = length;
            held->bytes = length != 0 ? data : empty;
            held->borrowed = 1;
            return 1;
        }
        if (!reserve(env, environment, slot, length + 1, held)) return 0;
        if (length != 0) memcpy(held->bytes, data, length);
        held->length = length;
        held->secret = length + 1;
        return 1;
    }
    napi_get_value_string_utf8(env, value, NULL, 0, &length);
    size_t size = length > SIZE_MAX - 5 ? SIZE_MAX : length + 5;
    if (!reserve(env, environment, slot, size, held)) return 0;
    napi_get_value_string_utf8(env, value, held->bytes, size, &length);
    held->length = length;
    if (secret) held->secret = length + 1;
    return 1;
}

/* A key or text: as `hold`, copied, and a RangeError for a string holding a
   lone surrogate, which UTF-8 cannot encode (Node writes U+FFFD for it). */
static int hold_text(napi_env env, struct environment *environment, napi_value value, int slot,
                     struct held *held, const char *operation, const char *what) {
    if (!hold(env, environment, value, slot, 1, held, operation, what)) return 0;
    if (!held->from_string) return 1;
    const unsigned char *bytes = (const unsigned char *)held->bytes;
    for (size_t i = 0; i + 2 < held->length; ++i) {
        if (bytes[i] == 0xef && bytes[i + 1] == 0xbf && bytes[i + 2] == 0xbd) {
            size_t units;
            napi_get_value_string_utf16(env, value, NULL, 0, &units);
            if (!lone_surrogate(env, value, units)) break;
            char message[160];
            snprintf(message, sizeof message,
                     "%s: the %s holds a lone surrogate, which UTF-8 cannot encode", operation,
                     what);
            release(held);
            throw_range(env, message);
            return 0;
        }
    }
    return 1;
}

/* A key or plain text that could not be taken: a strict cipher text that is
   not one is told first, as the package's calls tell it. */
static void cipher_first(napi_env env, struct environment *environment, const struct held *cipher,
                         int lenient, const char *operation) {
    char reason[KORIN_SAFE_REASON_SIZE];
    if (lenient || environment->check(cipher->bytes, cipher->length, reason, sizeof reason) !=
                       KORIN_SAFE_NOT_A_CIPHER_TEXT) {
        return;
    }
    napi_value pending;
    napi_get_and_clear_last_exception(env, &pending);
    throw_korin(env, environment, operation, KORIN_SAFE_NOT_A_CIPHER_TEXT, reason);
}

/* -------------------------------------------------------------- results */

/* Whether the bytes are UTF-8 as Node's buffer.isUtf8 takes it: shortest
   forms only, no surrogates, nothing above U+10FFFF. */
/* How many of the bytes at `s` are ASCII before the first that is not,
   counted 32 at a time (which the compiler makes vector code), then one by
   one. */
static size_t ascii_prefix(const unsigned char *s, size_t length) {
    size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        uint64_t words[4];
        memcpy(words, s + i, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) & UINT64_C(0x8080808080808080)) break;
    }
    while (i < length && s[i] < 0x80) ++i;
    return i;
}

static int is_utf8(const unsigned char *s, size_t length) {
    size_t i = ascii_prefix(s, length);
    while (i < length) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t least, point;
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1, least = 0x80, point = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2, least = 0x800, point = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3, least = 0x10000, point = c & 0x07;
        } else {
            return 0;
        }
        if (length - i <= extra) return 0;
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) return 0;
            point = (point << 6) | (s[i + k] & 0x3f);
        }
        if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
        i += extra + 1;
    }
    return 1;
}

/* The decrypted text as a Buffer (`as_bytes`) or a UTF-8 string; ASCII,
   which is the same in Latin-1, is copied into a string as it is. */
static napi_value plain_result(napi_env env, const char *plain, size_t length, int as_bytes,
                               const char *operation) {
    napi_value result = NULL;
    if (as_bytes) {
        napi_create_buffer_copy(env, length, plain, NULL, &result);
    } else if (ascii_prefix((const unsigned char *)plain, length) == length) {
        napi_create_string_latin1(env, plain, length, &result);
    } else if (is_utf8((const unsigned char *)plain, length)) {
        napi_create_string_utf8(env, plain, length, &result);
    } else {
        char message[160];
        snprintf(message, sizeof message,
                 "%s: the decrypted text is not valid utf8; ask for { encoding: 'buffer' } to "
                 "have its bytes",
                 operation);
        throw_range(env, message);
    }
    return result;
}

/* ---------------------------------------------------------------- calls */

/* The arguments of a call, and the environment of this module instance
   that every function carries as its data. */
#define ARGUMENTS(count)                                                               \
    size_t argc = (count);                                                             \
    napi_value argv[(count)];                                                          \
    void *data = NULL;                                                                 \
    if (napi_get_cb_info(env, info, &argc, argv, NULL, &data) != napi_ok) return NULL; \
    struct environment *environment = data;                                            \
    if (argc < (count)) {                                                              \
        napi_throw_type_error(env, NULL, "korin_encrypt.node: too few arguments");     \
        return NULL;                                                                   \
    }

/* Whether the library is attached; if not, an exception is pending. */
static int attached(napi_env env, const struct environment *environment) {
    if (environment->library != NULL) return 1;
    napi_throw_error(env, NULL, "korin_encrypt.node: attach() was not called");
    return 0;
}

/* The flags of decrypt and compare: AS_BYTES, LENIENT. */
#define AS_BYTES 1u
#define LENIENT 2u

static uint32_t flags_of(napi_env env, napi_value value) {
    uint32_t flags = 0;
    napi_get_value_uint32(env, value, &flags);
    return flags;
}

/* encrypt(plain, key) -> string */
static napi_value native_encrypt(napi_env env, napi_callback_info info) {
    ARGUMENTS(2);
    const char *operation = "encrypt";
    if (!attached(env, environment)) return NULL;
    struct held plain, key, output;
    plain.bytes = key.bytes = output.bytes = NULL;
    napi_value result = NULL;
    if (hold_text(env, environment, argv[0], PLAIN, &plain, operation, "plain text") &&
        hold_text(env, environment, argv[1], KEY, &key, operation, "key")) {
        size_t size = KORIN_SAFE_CIPHER_TEXT_SIZE(plain.length);
        if (plain.length > (SIZE_MAX - 7) / 2 || size - 1 > environment->max_string_length) {
            char message[200];
            snprintf(message, sizeof message,
                     "%s: a plain text of %zu bytes has a cipher text of %zu characters, longer "
                     "than a string or the library can hold",
                     operation, plain.length, size - 1);
            throw_range(env, message);
        } else if (reserve(env, environment, OUTPUT, size, &output)) {
            size_t length = 0;
            int32_t code = environment->encrypt(plain.bytes, plain.length, key.bytes, key.length,
                                                output.bytes, size, &length);
            if (code == 0) {
                napi_create_string_latin1(env, output.bytes, length, &result);
            } else {
                throw_korin(env, environment, operation, code, NULL);
            }
        }
    }
    release(&output);
    release(&key);
    release(&plain);
    return result;
}

/* decrypt(cipher, key, flags) -> string | Buffer */
static napi_value native_decrypt(napi_env env, napi_callback_info info) {
    ARGUMENTS(3);
    const char *operation = "decrypt";
    if (!attached(env, environment)) return NULL;
    uint32_t flags = flags_of(env, argv[2]);
    int as_bytes = (flags & AS_BYTES) != 0, lenient = (flags & LENIENT) != 0;
    struct held cipher, key, output;
    cipher.bytes = key.bytes = output.bytes = NULL;
    napi_value result = NULL;
    if (!hold(env, environment, argv[0], CIPHER, 0, &cipher, operation, "cipher text")) goto done;
    if (!hold_text(env, environment, argv[1], KEY, &key, operation, "key")) {
        cipher_first(env, environment, &cipher, lenient, operation);
        goto done;
    }
    size_t size = KORIN_SAFE_PLAIN_TEXT_SIZE(cipher.length);
    if (!reserve(env, environment, OUTPUT, size, &output)) goto done;
    char reason[KORIN_SAFE_REASON_SIZE];
    size_t length = 0;
    int32_t code = environment->decrypt(cipher.bytes, cipher.length, key.bytes, key.length,
                                        lenient ? KORIN_SAFE_LENIENT : 0, output.bytes, size,
                                        &length, reason, sizeof reason);
    output.secret = length + 1;
    if (code != 0) {
        throw_korin(env, environment, operation, code, reason);
        goto done;
    }
    result = plain_result(env, output.bytes, length, as_bytes, operation);
done:
    release(&output);
    release(&key);
    release(&cipher);
    return result;
}

/* compare(cipher, plain, key, flags) -> boolean */
static napi_value native_compare(napi_env env, napi_callback_info info) {
    ARGUMENTS(4);
    const char *operation = "compare";
    if (!attached(env, environment)) return NULL;
    int lenient = (flags_of(env, argv[3]) & LENIENT) != 0;
    struct held cipher, plain, key;
    cipher.bytes = plain.bytes = key.bytes = NULL;
    napi_value result = NULL;
    if (!hold(env, environment, argv[0], CIPHER, 0, &cipher, operation, "cipher text")) goto done;
    if (!hold_text(env, environment, argv[1], PLAIN, &plain, operation, "plain text") ||
        !hold_text(env, environment, argv[2], KEY, &key, operation, "key")) {
        cipher_first(env, environment, &cipher, lenient, operation);
        goto done;
    }
    char reason[KORIN_SAFE_REASON_SIZE];
    int32_t code =
        environment->compare(cipher.bytes, cipher.length, plain.bytes, plain.length, key.bytes,
                             key.length, lenient ? KORIN_SAFE_LENIENT : 0, reason, sizeof reason);
    if (code == 0 || code == -5) {
        napi_get_boolean(env, code == 0, &result);
    } else {
        throw_korin(env, environment, operation, code, reason);
    }
done:
    release(&key);
    release(&plain);
    release(&cipher);
    return result;
}

/* resultMessage(operation, code) -> string | null: the library's words. */
static napi_value native_result_message(napi_env env, napi_callback_info info) {
    ARGUMENTS(2);
    if (!attached(env, environment)) return NULL;
    int32_t operation = 0, code = 0;
    napi_get_value_int32(env, argv[0], &operation);
    napi_get_value_int32(env, argv[1], &code);
    const char *text = environment->message(operation, code);
    napi_value result;
    if (text == NULL) {
        napi_get_null(env, &result);
    } else {
        napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &result);
    }
    return result;
}

static void forget_library(struct environment *environment) {
    if (environment->library != NULL) dlclose(environment->library);
    environment->library = NULL;
}

static void free_environment(napi_env env, void *data, void *hint) {
    (void)hint;
    struct environment *environment = data;
    if (environment->korin_error != NULL) napi_delete_reference(env, environment->korin_error);
    forget_library(environment);
    for (int slot = 0; slot < BUFFERS; ++slot) {
        if (environment->kept[slot].bytes == NULL) continue;
        explicit_bzero(environment->kept[slot].bytes, environment->kept[slot].size);
        free(environment->kept[slot].bytes);
    }
    free(environment);
}

/* bind(KorinError, maxStringLength): what the errors and limits need; a
   second call replaces them. */
static napi_value native_bind(napi_env env, napi_callback_info info) {
    ARGUMENTS(2);
    double max_string_length = 0;
    napi_ref korin_error;
    if (napi_get_value_double(env, argv[1], &max_string_length) != napi_ok ||
        napi_create_reference(env, argv[0], 1, &korin_error) != napi_ok) {
        napi_throw_type_error(env, NULL, "bind(KorinError, maxStringLength) expected");
        return NULL;
    }
    if (environment->korin_error != NULL) napi_delete_reference(env, environment->korin_error);
    environment->korin_error = korin_error;
    environment->max_string_length = (size_t)max_string_length;
    return NULL;
}

/* The function `name` of `library` into the function pointer at `target`
   (ISO C has no conversion of dlsym's object pointer to a function pointer,
   so its bytes are copied). */
static int symbol(void *library, const char *name, void *target, size_t size) {
    void *address = dlsym(library, name);
    if (address == NULL || size != sizeof address) return 0;
    memcpy(target, &address, size);
    return 1;
}

/* attach(path): opens korin_encrypt_safe at `path`, the file the package
   loaded, for the text calls. */
static napi_value native_attach(napi_env env, napi_callback_info info) {
    ARGUMENTS(1);
    char path[4096];
    size_t length = 0;
    if (napi_get_value_string_utf8(env, argv[0], path, sizeof path, &length) != napi_ok ||
        length + 1 >= sizeof path) {
        napi_throw_type_error(env, NULL, "attach(path) expected");
        return NULL;
    }
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    const char *missing = NULL;
    if (library != NULL && !(symbol(library, "korin_safe_encrypt", &environment->encrypt,
                                    sizeof environment->encrypt) &&
                             symbol(library, "korin_safe_decrypt", &environment->decrypt,
                                    sizeof environment->decrypt) &&
                             symbol(library, "korin_safe_compare", &environment->compare,
                                    sizeof environment->compare) &&
                             symbol(library, "korin_safe_check_cipher_text", &environment->check,
                                    sizeof environment->check) &&
                             symbol(library, "korin_safe_result_message", &environment->message,
                                    sizeof environment->message))) {
        missing = "a korin_safe_ function is missing";
        dlclose(library);
        library = NULL;
    }
    if (library == NULL) {
        char message[4400];
        const char *why = missing != NULL ? missing : dlerror();
        snprintf(message, sizeof message, "korin_encrypt.node: %s cannot be opened: %s", path,
                 why != NULL ? why : "unknown error");
        napi_throw_error(env, NULL, message);
        return NULL;
    }
    forget_library(environment);
    environment->library = library;
    return NULL;
}

/* The functions, each carrying this module instance's environment (one for
   each thread that loads the addon), which is freed with the instance. */
NAPI_MODULE_INIT() {
    struct environment *environment = calloc(1, sizeof *environment);
    if (environment == NULL) {
        napi_throw_error(env, NULL, "out of memory");
        return NULL;
    }
    if (napi_set_instance_data(env, environment, free_environment, NULL) != napi_ok) {
        free(environment);
        napi_throw_error(env, NULL, "korin_encrypt.node: no instance data");
        return NULL;
    }
    const napi_property_descriptor properties[] = {
        {"bind", NULL, native_bind, NULL, NULL, NULL, napi_enumerable, environment},
        {"attach", NULL, native_attach, NULL, NULL, NULL, napi_enumerable, environment},
        {"encrypt", NULL, native_encrypt, NULL, NULL, NULL, napi_enumerable, environment},
        {"decrypt", NULL, native_decrypt, NULL, NULL, NULL, napi_enumerable, environment},
        {"compare", NULL, native_compare, NULL, NULL, NULL, napi_enumerable, environment},
        {"resultMessage", NULL, native_result_message, NULL, NULL, NULL, napi_enumerable,
         environment},
    };
    napi_define_properties(env, exports, sizeof properties / sizeof properties[0], properties);
    return exports;
}
