/* korin_encrypt.node: the text calls of the Node.js package, with the
   library linked in. Built on Node-API 8, so one build loads in every
   Node.js from 18 on.

   Each call takes its arguments as the package's own calls do (strings as
   UTF-8, Buffers and Uint8Arrays as they are) and checks them in the same
   order, with the same errors: a TypeError for another type, a RangeError
   for a lone surrogate or a text too long, the package's KorinError for a
   NUL byte, a cipher text that is not one, or a library failure. The
   package hands over its KorinError class and its limits once (`bind`);
   they are kept with this environment, so worker threads each have theirs.
   Texts up to a few KiB are worked on the stack; every copy of a text or
   key is wiped before the call returns. */
#define NAPI_VERSION 8
#include <node_api.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "format/cipher_text_check.h"
#include "korin_encrypt.h"
#include "operations/strict_decryption.h"

/* The package's own codes beside the library's. */
#define EMBEDDED_NUL 100
#define NOT_A_CIPHER_TEXT 102

#define STACK_TEXT_SIZE 2048

struct environment {
    napi_ref korin_error;
    size_t max_string_length;
};

/* A text or key as the library takes it: `length` bytes and a NUL, in
   `local` where they fit, else on the heap. */
struct held_text {
    char *bytes;
    size_t length;
    size_t size;
    char local[STACK_TEXT_SIZE];
};

static void release(struct held_text *text) {
    if (text->bytes == NULL) return;
    explicit_bzero(text->bytes, text->size);
    if (text->bytes != text->local) free(text->bytes);
    text->bytes = NULL;
}

/* Room for `size` bytes; 0 (with an exception pending) when there is none. */
static int reserve(napi_env env, struct held_text *text, size_t size) {
    text->size = size;
    if (size <= sizeof text->local) {
        text->bytes = text->local;
        return 1;
    }
    text->bytes = malloc(size);
    if (text->bytes == NULL) {
        napi_throw_error(env, NULL, "out of memory");
        return 0;
    }
    return 1;
}

/* ------------------------------------------------------------ exceptions */

static struct environment *environment_of(napi_env env) {
    void *data = NULL;
    napi_get_instance_data(env, &data);
    return data;
}

/* Throws `new KorinError(operation, code, reason ? { reason } : undefined)`. */
static void throw_korin(napi_env env, const char *operation, int32_t code, const char *reason) {
    struct environment *environment = environment_of(env);
    napi_value constructor, argv[3], error;
    if (environment == NULL ||
        napi_get_reference_value(env, environment->korin_error, &constructor) != napi_ok) {
        napi_throw_error(env, NULL, "korin_encrypt.node: bind() was not called");
        return;
    }
    napi_create_string_utf8(env, operation, NAPI_AUTO_LENGTH, &argv[0]);
    napi_create_int32(env, code, &argv[1]);
    if (reason != NULL) {
        napi_value text;
        napi_create_object(env, &argv[2]);
        napi_create_string_utf8(env, reason, NAPI_AUTO_LENGTH, &text);
        napi_set_named_property(env, argv[2], "reason", text);
    } else {
        napi_get_undefined(env, &argv[2]);
    }
    if (napi_new_instance(env, constructor, 3, argv, &error) == napi_ok) napi_throw(env, error);
}

static void throw_type(napi_env env, const char *format, const char *operation, const char *what,
                       const char *got) {
    char message[256];
    snprintf(message, sizeof message, format, operation, what, got);
    napi_throw_type_error(env, NULL, message);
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

/* The bytes of a string as UTF-8 into `text`, with a NUL after them; 0 with
   an exception pending for a string UTF-8 cannot encode. */
static int utf8_of(napi_env env, napi_value string, struct held_text *text, const char *operation,
                   const char *what) {
    size_t units, length;
    napi_get_value_string_utf16(env, string, NULL, 0, &units);
    /* UTF-8 takes at most three bytes for each UTF-16 unit. */
    size_t size = 3 * units + 1;
    if (size > sizeof text->local) {
        napi_get_value_string_utf8(env, string, NULL, 0, &length);
        size = length + 1;
    }
    if (!reserve(env, text, size)) return 0;
    napi_get_value_string_utf8(env, string, text->bytes, size, &length);
    text->length = length;
    /* A lone surrogate comes out as U+FFFD; only a text holding one needs
       the exact test. */
    for (size_t i = 0; i + 2 < length; ++i) {
        if ((unsigned char)text->bytes[i] == 0xef && (unsigned char)text->bytes[i + 1] == 0xbf &&
            (unsigned char)text->bytes[i + 2] == 0xbd) {
            if (!lone_surrogate(env, string, units)) break;
            char message[160];
            snprintf(message, sizeof message,
                     "%s: the %s holds a lone surrogate, which UTF-8 cannot encode", operation,
                     what);
            throw_range(env, message);
            return 0;
        }
    }
    return 1;
}

/* A text or key as the package takes it: a string as UTF-8, or the bytes of
   a Uint8Array; copied with a NUL after it. 0 with an exception pending for
   another type, a string UTF-8 cannot encode, a text too long for the
   library, or one holding a NUL byte. */
static int hold_text(napi_env env, napi_value value, struct held_text *text, const char *operation,
                     const char *what) {
    text->bytes = NULL;
    enum kind kind = kind_of(env, value);
    if (kind == NEITHER) {
        throw_type(env, "%s: the %s must be a string, Buffer or Uint8Array, got %s", operation,
                   what, type_name(env, value));
        return 0;
    }
    if (kind == STRING) {
        if (!utf8_of(env, value, text, operation, what)) return 0;
    } else {
        void *data;
        size_t length;
        napi_get_typedarray_info(env, value, NULL, &length, &data, NULL, NULL);
        if (length >= INT32_MAX) {
            text->length = length;
        } else {
            if (!reserve(env, text, length + 1)) return 0;
            if (length != 0) memcpy(text->bytes, data, length);
            text->length = length;
        }
    }
    if (text->length >= INT32_MAX) {
        char message[160];
        snprintf(message, sizeof message,
                 "%s: the %s of %zu bytes is longer than the library takes", operation, what,
                 text->length);
        throw_range(env, message);
        return 0;
    }
    text->bytes[text->length] = '\0';
    if (memchr(text->bytes, '\0', text->length) != NULL) {
        throw_korin(env, operation, EMBEDDED_NUL, NULL);
        return 0;
    }
    return 1;
}

/* A cipher text as the package takes it, white space around it dropped:
   `start` and `length` of the bytes at `text`. A string is held as UTF-8
   (in `copy`), a Uint8Array is viewed where it is. */
struct cipher_view {
    const char *text;
    size_t start;
    size_t length;
    int from_string;
    napi_value string;
    struct held_text copy;
};

static int view_cipher(napi_env env, napi_value value, struct cipher_view *cipher,
                       const char *operation) {
    cipher->copy.bytes = NULL;
    enum kind kind = kind_of(env, value);
    if (kind == NEITHER) {
        throw_type(env, "%s: the %s must be a string, Buffer or Uint8Array, got %s", operation,
                   "cipher text", type_name(env, value));
        return 0;
    }
    cipher->from_string = kind == STRING;
    cipher->string = value;
    size_t length;
    if (kind == STRING) {
        /* A lone surrogate needs no test here: U+FFFD is refused as any
           character other than ASCII, and the refusal reads the unit. */
        size_t units;
        napi_get_value_string_utf16(env, value, NULL, 0, &units);
        size_t size = 3 * units + 1;
        if (size > sizeof cipher->copy.local) {
            napi_get_value_string_utf8(env, value, NULL, 0, &length);
            size = length + 1;
        }
        if (!reserve(env, &cipher->copy, size)) return 0;
        napi_get_value_string_utf8(env, value, cipher->copy.bytes, size, &length);
        cipher->text = cipher->copy.bytes;
    } else {
        void *data;
        napi_get_typedarray_info(env, value, NULL, &length, &data, NULL, NULL);
        cipher->text = length != 0 ? data : "";
    }
    korin_trim_white_space(cipher->text, length, &cipher->start, &cipher->length);
    return 1;
}

/* The code point of the string's character at UTF-16 unit `index`, as
   String.prototype.codePointAt reads it. */
static uint32_t code_point_at(napi_env env, napi_value string, size_t index) {
    char16_t local[256];
    size_t wanted = index + 3;
    char16_t *units = wanted <= sizeof local / sizeof local[0] ? local : malloc(wanted * 2);
    if (units == NULL) return 0xfffd;
    size_t copied = 0;
    napi_get_value_string_utf16(env, string, units, wanted, &copied);
    uint32_t point = units[index];
    if (point >= 0xd800 && point <= 0xdbff && index + 1 < copied && units[index + 1] >= 0xdc00 &&
        units[index + 1] <= 0xdfff) {
        point = 0x10000 + ((point - 0xd800) << 10) + (units[index + 1] - 0xdc00);
    }
    if (units != local) free(units);
    return point;
}

/* Throws NOT_A_CIPHER_TEXT for the character at `offset` of the trimmed
   text, a byte of UTF-8 above 0x7f from a string: all before it are ASCII,
   so its place in bytes is its place in characters. */
static void refuse_character(napi_env env, const struct cipher_view *cipher, size_t offset,
                             const char *operation) {
    uint32_t point = code_point_at(env, cipher->string, cipher->start + offset);
    char reason[KORIN_CIPHER_TEXT_REASON_SIZE];
    snprintf(reason, sizeof reason, "character %zu (U+%04X) is not a hexadecimal digit", offset + 1,
             (unsigned)point);
    throw_korin(env, operation, NOT_A_CIPHER_TEXT, reason);
}

static void refuse_fault(napi_env env, const struct cipher_view *cipher,
                         const struct korin_cipher_text_fault *fault, const char *operation) {
    if (cipher->from_string && fault->kind != KORIN_CIPHER_TEXT_SHORTER_THAN_HEADER &&
        fault->kind != KORIN_CIPHER_TEXT_ODD_LENGTH && fault->character > 0x7f) {
        refuse_character(env, cipher, (size_t)fault->position - 1, operation);
        return;
    }
    struct korin_cipher_text_fault shown = *fault;
    /* A line end is trimmed before the check; what remains is a character. */
    if (shown.kind == KORIN_CIPHER_TEXT_TRAILING_LINE_END)
        shown.kind = KORIN_CIPHER_TEXT_NOT_HEXADECIMAL;
    char reason[KORIN_CIPHER_TEXT_REASON_SIZE];
    korin_describe_cipher_text_fault(&shown, 0, reason, sizeof reason);
    throw_korin(env, operation, NOT_A_CIPHER_TEXT, reason);
}

/* The checks a lenient cipher text gets: a character of a string above
   U+007F, the length the library takes, a NUL byte. */
static int check_lenient(napi_env env, const struct cipher_view *cipher, const char *operation) {
    const char *text = cipher->text + cipher->start;
    if (cipher->from_string) {
        for (size_t i = 0; i < cipher->length; ++i) {
            if ((unsigned char)text[i] > 0x7f) {
                refuse_character(env, cipher, i, operation);
                return 0;
            }
        }
    }
    return 1;
}

static int check_size(napi_env env, const struct cipher_view *cipher, const char *operation) {
    if (cipher->length >= INT32_MAX) {
        char message[160];
        snprintf(message, sizeof message,
                 "%s: a cipher text of %zu characters is longer than the library takes", operation,
                 cipher->length);
        throw_range(env, message);
        return 0;
    }
    if (memchr(cipher->text + cipher->start, '\0', cipher->length) != NULL) {
        throw_korin(env, operation, EMBEDDED_NUL, NULL);
        return 0;
    }
    return 1;
}

/* The whole check of a cipher text, strict or lenient; 1 when it passes. */
static int check_cipher(napi_env env, const struct cipher_view *cipher, int lenient,
                        const char *operation) {
    if (lenient) return check_lenient(env, cipher, operation) && check_size(env, cipher, operation);
    struct korin_cipher_text_fault fault;
    if (cipher->length != 0 && korin_check_cipher_text(cipher->text + cipher->start, cipher->length,
                                                       &fault) != KORIN_CIPHER_TEXT_WELL_FORMED) {
        refuse_fault(env, cipher, &fault, operation);
        return 0;
    }
    return check_size(env, cipher, operation);
}

/* The trimmed cipher text with a NUL after it, copied into `copy` where the
   text goes on. */
static const char *terminated_cipher(napi_env env, struct cipher_view *cipher,
                                     struct held_text *copy) {
    copy->bytes = NULL;
    const char *text = cipher->text + cipher->start;
    if (cipher->copy.bytes != NULL && cipher->start + cipher->length < cipher->copy.size) {
        cipher->copy.bytes[cipher->start + cipher->length] = '\0';
        return text;
    }
    if (!reserve(env, copy, cipher->length + 1)) return NULL;
    memcpy(copy->bytes, text, cipher->length);
    copy->bytes[cipher->length] = '\0';
    return copy->bytes;
}

/* -------------------------------------------------------------- results */

/* Whether the bytes are UTF-8 as Node's buffer.isUtf8 takes it: shortest
   forms only, no surrogates, nothing above U+10FFFF. */
static int is_utf8(const unsigned char *s, size_t length) {
    size_t i = 0;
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

/* The decrypted text as a Buffer (`as_bytes`) or a UTF-8 string. */
static napi_value plain_result(napi_env env, const char *plain, size_t length, int as_bytes,
                               const char *operation) {
    napi_value result = NULL;
    if (as_bytes) {
        napi_create_buffer_copy(env, length, plain, NULL, &result);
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

#define ARGUMENTS(count)                                                              \
    size_t argc = (count);                                                            \
    napi_value argv[(count)];                                                         \
    if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok) return NULL; \
    if (argc < (count)) {                                                             \
        napi_throw_type_error(env, NULL, "korin_encrypt.node: too few arguments");    \
        return NULL;                                                                  \
    }

static int flag(napi_env env, napi_value value) {
    bool set = false;
    napi_get_value_bool(env, value, &set);
    return set;
}

/* encrypt(plain, key) -> string */
static napi_value native_encrypt(napi_env env, napi_callback_info info) {
    ARGUMENTS(2);
    const char *operation = "encrypt";
    struct held_text plain, key, output;
    output.bytes = NULL;
    key.bytes = NULL;
    napi_value result = NULL;
    if (hold_text(env, argv[0], &plain, operation, "plain text") &&
        hold_text(env, argv[1], &key, operation, "key")) {
        size_t size = KORIN_CIPHER_TEXT_SIZE(plain.length);
        struct environment *environment = environment_of(env);
        if (size > INT32_MAX ||
            (environment != NULL && size - 1 > environment->max_string_length)) {
            char message[200];
            snprintf(message, sizeof message,
                     "%s: a plain text of %zu bytes has a cipher text of %zu characters, longer "
                     "than a string or the library can hold",
                     operation, plain.length, size - 1);
            throw_range(env, message);
        } else if (reserve(env, &output, size)) {
            int32_t code;
            encrypt(plain.bytes, output.bytes, key.bytes, &code);
            if (code == KORIN_OK) {
                napi_create_string_latin1(env, output.bytes, size - 1, &result);
            } else {
                throw_korin(env, operation, code, NULL);
            }
        }
    }
    release(&output);
    release(&key);
    release(&plain);
    return result;
}

/* decrypt(cipher, key, asBuffer, lenient) -> string | Buffer */
static napi_value native_decrypt(napi_env env, napi_callback_info info) {
    ARGUMENTS(4);
    const char *operation = "decrypt";
    int as_bytes = flag(env, argv[2]), lenient = flag(env, argv[3]);
    struct cipher_view cipher;
    struct held_text key, output, copy;
    key.bytes = output.bytes = copy.bytes = NULL;
    napi_value result = NULL;
    if (!view_cipher(env, argv[0], &cipher, operation)) goto done;
    /* A strict cipher text is checked while it is decrypted; the key's own
       faults come after the cipher text's, as the package reports them. */
    if (!hold_text(env, argv[1], &key, operation, "key")) {
        napi_value pending;
        napi_get_and_clear_last_exception(env, &pending);
        if (check_cipher(env, &cipher, lenient, operation)) napi_throw(env, pending);
        goto done;
    }
    if (!reserve(env, &output, KORIN_PLAIN_TEXT_SIZE(cipher.length))) goto done;
    int32_t code = KORIN_OK;
    size_t length = 0;
    if (lenient) {
        if (!check_cipher(env, &cipher, 1, operation)) goto done;
        const char *input = terminated_cipher(env, &cipher, &copy);
        if (input == NULL) goto done;
        decrypt(input, output.bytes, key.bytes, &code);
        if (code == KORIN_OK) length = strlen(output.bytes);
    } else {
        struct korin_cipher_text_fault fault;
        if (cipher.length >= INT32_MAX) {
            check_cipher(env, &cipher, 0, operation); /* throws the fault or the length */
            goto done;
        }
        if (korin_decrypt_strict(cipher.text + cipher.start, cipher.length, key.bytes, key.length,
                                 output.bytes, &length, &code,
                                 &fault) != KORIN_CIPHER_TEXT_WELL_FORMED) {
            refuse_fault(env, &cipher, &fault, operation);
            goto done;
        }
    }
    if (code != KORIN_OK) {
        throw_korin(env, operation, code, NULL);
        goto done;
    }
    result = plain_result(env, output.bytes, length, as_bytes, operation);
done:
    release(&copy);
    release(&output);
    release(&key);
    release(&cipher.copy);
    return result;
}

/* compare(cipher, plain, key, lenient) -> boolean */
static napi_value native_compare(napi_env env, napi_callback_info info) {
    ARGUMENTS(4);
    const char *operation = "compare";
    int lenient = flag(env, argv[3]);
    struct cipher_view cipher;
    struct held_text plain, key, copy;
    plain.bytes = key.bytes = copy.bytes = NULL;
    napi_value result = NULL;
    if (view_cipher(env, argv[0], &cipher, operation) &&
        check_cipher(env, &cipher, lenient, operation) &&
        hold_text(env, argv[1], &plain, operation, "plain text") &&
        hold_text(env, argv[2], &key, operation, "key")) {
        const char *input = terminated_cipher(env, &cipher, &copy);
        if (input != NULL) {
            int32_t code;
            compare(input, plain.bytes, key.bytes, &code);
            if (code == KORIN_OK || code == KORIN_COMPARE_DIFFERENT) {
                napi_get_boolean(env, code == KORIN_OK, &result);
            } else {
                throw_korin(env, operation, code, NULL);
            }
        }
    }
    release(&copy);
    release(&key);
    release(&plain);
    release(&cipher.copy);
    return result;
}

static napi_value native_version(napi_env env, napi_callback_info info) {
    (void)info;
    char text[KORIN_VERSION_TEXT_SIZE];
    encrypt_version(text);
    napi_value result;
    napi_create_string_latin1(env, text, NAPI_AUTO_LENGTH, &result);
    return result;
}

static void free_environment(napi_env env, void *data, void *hint) {
    (void)hint;
    struct environment *environment = data;
    napi_delete_reference(env, environment->korin_error);
    free(environment);
}

/* bind(KorinError, maxStringLength): what the errors and limits need. */
static napi_value native_bind(napi_env env, napi_callback_info info) {
    ARGUMENTS(2);
    struct environment *environment = calloc(1, sizeof *environment);
    double max_string_length = 0;
    if (environment == NULL) {
        napi_throw_error(env, NULL, "out of memory");
        return NULL;
    }
    if (napi_get_value_double(env, argv[1], &max_string_length) != napi_ok ||
        napi_create_reference(env, argv[0], 1, &environment->korin_error) != napi_ok) {
        free(environment);
        napi_throw_type_error(env, NULL, "bind(KorinError, maxStringLength) expected");
        return NULL;
    }
    environment->max_string_length = (size_t)max_string_length;
    struct environment *previous = environment_of(env);
    if (previous != NULL) napi_delete_reference(env, previous->korin_error);
    free(previous);
    napi_set_instance_data(env, environment, free_environment, NULL);
    return NULL;
}

NAPI_MODULE_INIT() {
    const napi_property_descriptor properties[] = {
        {"bind", NULL, native_bind, NULL, NULL, NULL, napi_enumerable, NULL},
        {"encrypt", NULL, native_encrypt, NULL, NULL, NULL, napi_enumerable, NULL},
        {"decrypt", NULL, native_decrypt, NULL, NULL, NULL, napi_enumerable, NULL},
        {"compare", NULL, native_compare, NULL, NULL, NULL, napi_enumerable, NULL},
        {"version", NULL, native_version, NULL, NULL, NULL, napi_enumerable, NULL},
    };
    napi_define_properties(env, exports, sizeof properties / sizeof properties[0], properties);
    return exports;
}
