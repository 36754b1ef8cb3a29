/* korin_encrypt._native: the library's calls for the Python package, with
   the library linked in. Built on the stable ABI, so one build loads in every
   CPython from 3.10 on.

   Each text call takes its arguments as the caller gave them and does the
   common case itself: str (UTF-8) or bytes, no NUL byte and, for a cipher
   text, the strict form. For anything else it returns None and the package
   takes its own path, which converts and checks the arguments, raises the
   errors, and calls again marked as checked. A library failure comes back
   as its result code, which the package raises. */
#define Py_LIMITED_API 0x030A0000
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "format/cipher_text_check.h"
#include "korin_encrypt.h"
#include "text_jobs.h"

/* Texts up to this size are worked on a stack buffer; longer ones on the
   heap, with the interpreter's lock released while the library works. */
#define STACK_BUFFER_SIZE 1024
#define UNLOCKED_FROM (64 * 1024)

/* The bytes of a str (as UTF-8) or bytes; 0 for any other type and for a
   str that UTF-8 cannot hold (a lone surrogate). */
static int text_view(PyObject *object, const char **data, Py_ssize_t *length) {
    if (PyUnicode_Check(object)) {
        *data = PyUnicode_AsUTF8AndSize(object, length);
        if (*data == NULL) {
            PyErr_Clear();
            return 0;
        }
        return 1;
    }
    if (PyBytes_Check(object)) {
        char *bytes;
        if (PyBytes_AsStringAndSize(object, &bytes, length) != 0) {
            PyErr_Clear();
            return 0;
        }
        *data = bytes;
        return 1;
    }
    return 0;
}

static int holds_nul(const char *data, Py_ssize_t length) {
    return memchr(data, '\0', (size_t)length) != NULL;
}

/* A text or key the C interface takes as it is: str or bytes without NUL. */
static int plain_view(PyObject *object, const char **data, Py_ssize_t *length) {
    return text_view(object, data, length) && !holds_nul(*data, *length);
}

/* A cipher text without the white space around it, in the strict form (or
   empty, which the library reports): 1 with its start and length, else 0. */
static int cipher_view(PyObject *object, const char **data, Py_ssize_t *length) {
    const char *whole;
    Py_ssize_t whole_length;
    /* A NUL byte is no hexadecimal digit, nor white space: the check finds it. */
    if (!text_view(object, &whole, &whole_length)) return 0;
    size_t start, trimmed;
    korin_trim_white_space(whole, (size_t)whole_length, &start, &trimmed);
    if (trimmed != 0 &&
        korin_check_cipher_text(whole + start, trimmed, NULL) != KORIN_CIPHER_TEXT_WELL_FORMED) {
        return 0;
    }
    *data = whole + start;
    *length = (Py_ssize_t)trimmed;
    return 1;
}

/* A buffer of `size` bytes: `local` where it fits, else from the heap. */
static char *buffer_of(size_t size, char *local) {
    if (size <= STACK_BUFFER_SIZE) return local;
    char *heap = malloc(size);
    if (heap == NULL) PyErr_NoMemory();
    return heap;
}

static void release_buffer(char *buffer, size_t size, const char *local) {
    explicit_bzero(buffer, size);
    if (buffer != local) free(buffer);
}

/* The cipher text, NUL-terminated: a trailing white space that was trimmed
   is left out by copying into `copy` (of `length` + 1 bytes). */
static const char *terminated(const char *text, Py_ssize_t length, char *copy) {
    if (text[length] == '\0') return text;
    memcpy(copy, text, (size_t)length);
    copy[length] = '\0';
    return copy;
}

static int is_true(PyObject *flag) { return flag == Py_True; }

/* The `largest` argument of encrypt and decrypt: None for arguments the
   package has checked, else the largest buffer size the package allows
   (the C interface's int32 sizes), above which it refuses a text itself. */
static int checked_or_largest(PyObject *largest, Py_ssize_t *limit) {
    if (largest == Py_None) return 1;
    *limit = PyLong_AsSsize_t(largest);
    if (*limit == -1 && PyErr_Occurred()) PyErr_Clear();
    if (*limit < 0) *limit = 0;
    return 0;
}

#define EXPECT_ARGUMENTS(name, count)                                                            \
    if (nargs != (count)) {                                                                      \
        PyErr_Format(PyExc_TypeError, name "() takes %d arguments (%zd given)", (count), nargs); \
        return NULL;                                                                             \
    }

/* encrypt(plain, key, largest) -> str | int | None */
static PyObject *native_encrypt(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    EXPECT_ARGUMENTS("encrypt", 3);
    Py_ssize_t largest = 0;
    int checked = checked_or_largest(args[2], &largest);
    const char *plain, *key;
    Py_ssize_t plain_length, key_length;
    if (!plain_view(args[0], &plain, &plain_length) || !plain_view(args[1], &key, &key_length) ||
        plain_length > (INT32_MAX - 7) / 2 ||
        (!checked && (Py_ssize_t)KORIN_CIPHER_TEXT_SIZE((size_t)plain_length) > largest)) {
        if (checked) {
            PyErr_SetString(PyExc_TypeError, "encrypt: checked arguments expected");
            return NULL;
        }
        Py_RETURN_NONE;
    }
    size_t size = KORIN_CIPHER_TEXT_SIZE((size_t)plain_length);
    char local[STACK_BUFFER_SIZE];
    char *output = buffer_of(size, local);
    if (output == NULL) return NULL;
    int32_t code;
    if (size < UNLOCKED_FROM) {
        encrypt(plain, output, key, &code);
    } else {
        Py_BEGIN_ALLOW_THREADS encrypt(plain, output, key, &code);
        Py_END_ALLOW_THREADS
    }
    PyObject *result = code == KORIN_OK ? PyUnicode_FromStringAndSize(output, (Py_ssize_t)size - 1)
                                        : PyLong_FromLong(code);
    release_buffer(output, size, local);
    return result;
}

/* decrypt(cipher, key, largest) -> bytes | int | None; checked, the cipher
   text is taken as given (the lenient form, or one already checked). */
static PyObject *native_decrypt(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    EXPECT_ARGUMENTS("decrypt", 3);
    Py_ssize_t largest = 0;
    int checked = checked_or_largest(args[2], &largest);
    const char *cipher, *key;
    Py_ssize_t cipher_length, key_length;
    int usable = checked ? plain_view(args[0], &cipher, &cipher_length)
                         : cipher_view(args[0], &cipher, &cipher_length);
    if (!usable || !plain_view(args[1], &key, &key_length) || cipher_length > INT32_MAX ||
        (!checked && cipher_length > largest)) {
        if (checked) {
            PyErr_SetString(PyExc_TypeError, "decrypt: checked arguments expected");
            return NULL;
        }
        Py_RETURN_NONE;
    }
    size_t plain_size = KORIN_PLAIN_TEXT_SIZE((size_t)cipher_length);
    /* One buffer: the plain text, then a terminated copy of the cipher text
       where trimming cut it short. */
    size_t size = plain_size + (size_t)cipher_length + 1;
    char local[STACK_BUFFER_SIZE];
    char *buffer = buffer_of(size, local);
    if (buffer == NULL) return NULL;
    const char *input = terminated(cipher, cipher_length, buffer + plain_size);
    int32_t code;
    if (size < UNLOCKED_FROM) {
        decrypt(input, buffer, key, &code);
    } else {
        Py_BEGIN_ALLOW_THREADS decrypt(input, buffer, key, &code);
        Py_END_ALLOW_THREADS
    }
    PyObject *result = code == KORIN_OK
                           ? PyBytes_FromStringAndSize(buffer, (Py_ssize_t)strlen(buffer))
                           : PyLong_FromLong(code);
    release_buffer(buffer, size, local);
    return result;
}

/* compare(cipher, plain, key, checked) -> int | None */
static PyObject *native_compare(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    EXPECT_ARGUMENTS("compare", 4);
    int checked = is_true(args[3]);
    const char *cipher, *plain, *key;
    Py_ssize_t cipher_length, plain_length, key_length;
    int usable = checked ? plain_view(args[0], &cipher, &cipher_length)
                         : cipher_view(args[0], &cipher, &cipher_length);
    if (!usable || !plain_view(args[1], &plain, &plain_length) ||
        !plain_view(args[2], &key, &key_length)) {
        if (checked) {
            PyErr_SetString(PyExc_TypeError, "compare: checked arguments expected");
            return NULL;
        }
        Py_RETURN_NONE;
    }
    size_t size = (size_t)cipher_length + 1;
    char local[STACK_BUFFER_SIZE];
    char *copy = buffer_of(size, local);
    if (copy == NULL) return NULL;
    const char *input = terminated(cipher, cipher_length, copy);
    int32_t code;
    if (size < UNLOCKED_FROM) {
        compare(input, plain, key, &code);
    } else {
        Py_BEGIN_ALLOW_THREADS compare(input, plain, key, &code);
        Py_END_ALLOW_THREADS
    }
    release_buffer(copy, size, local);
    return PyLong_FromLong(code);
}

typedef int32_t (*file_operation)(const char *, const char *, const char *, int32_t *);

/* A file operation over paths and key the package has checked (bytes). */
static PyObject *run_file_operation(file_operation operation, PyObject *const *args,
                                    Py_ssize_t nargs) {
    EXPECT_ARGUMENTS("file operation", 3);
    const char *input, *output, *key;
    Py_ssize_t length;
    if (!plain_view(args[0], &input, &length) || !plain_view(args[1], &output, &length) ||
        !plain_view(args[2], &key, &length)) {
        PyErr_SetString(PyExc_TypeError, "file operation: checked arguments expected");
        return NULL;
    }
    int32_t code;
    Py_BEGIN_ALLOW_THREADS operation(input, output, key, &code);
    Py_END_ALLOW_THREADS return PyLong_FromLong(code);
}

static PyObject *native_encryptf(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    return run_file_operation(encryptf, args, nargs);
}

static PyObject *native_decryptf(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    return run_file_operation(decryptf, args, nargs);
}

static PyObject *native_version(PyObject *module, PyObject *unused) {
    (void)module;
    (void)unused;
    char text[KORIN_VERSION_TEXT_SIZE];
    encrypt_version(text);
    return PyUnicode_FromString(text);
}

/* Bulk calls. The items are taken from a copy of the list made at the
   start (it holds them, whatever other threads do to the list), block by
   block, each block in three steps: with the interpreter's lock each item
   is viewed and given its place in the block's output area; without it the
   library runs over the block (text_jobs.c, on several threads when the
   block is large); with it again the results are made in order. An item
   this module cannot take as it is (another type, a text to encode
   otherwise) and a failed item whose error the caller wants raised go to
   the package's single call (`single`), which makes the result or raises
   exactly as it would. One block's buffers serve every block, and the
   output area is wiped after each. */

enum item_state { ITEM_READY, ITEM_FAILED, ITEM_TO_SINGLE };

struct item {
    PyObject *encoded; /* a text encoded here, which `text` points into */
    const char *text;
    size_t length;
    size_t output_offset;
    size_t copy_offset; /* of a terminated copy of the text, or SIZE_MAX */
    enum item_state state;
};

struct batch {
    PyObject *items; /* the list as it was at the start */
    Py_ssize_t count;
    Py_ssize_t block; /* items a block holds */
    struct item *item;
    struct korin_text_job *jobs;
    char *area;
    size_t area_capacity;
    size_t area_used;
};

static int start_batch(struct batch *batch, PyObject *list) {
    memset(batch, 0, sizeof *batch);
    if (!PyList_Check(list)) {
        PyErr_SetString(PyExc_TypeError, "a list expected");
        return -1;
    }
    batch->items = PyList_GetSlice(list, 0, PyList_Size(list));
    if (batch->items == NULL) return -1;
    batch->count = PyList_Size(batch->items);
    size_t threads = korin_text_job_threads((size_t)batch->count);
    /* A block small enough for the processors' caches, one thread's share
       for each thread the whole would take. */
    batch->block = (Py_ssize_t)(KORIN_TEXTS_PER_THREAD * threads);
    if (batch->block > batch->count) batch->block = batch->count > 0 ? batch->count : 1;
    batch->item = calloc((size_t)batch->block, sizeof(struct item));
    batch->jobs = calloc((size_t)batch->block, sizeof(struct korin_text_job));
    if (batch->item == NULL || batch->jobs == NULL) {
        PyErr_NoMemory();
        return -1;
    }
    return 0;
}

static void clear_block(struct batch *batch) {
    if (batch->area != NULL) explicit_bzero(batch->area, batch->area_used);
    batch->area_used = 0;
    for (Py_ssize_t i = 0; i < batch->block; ++i) Py_CLEAR(batch->item[i].encoded);
}

static void release_batch(struct batch *batch) {
    if (batch->item != NULL) clear_block(batch);
    free(batch->area);
    free(batch->item);
    free(batch->jobs);
    Py_XDECREF(batch->items);
}

/* Reserves `size` bytes of the block's output area. */
static int reserve(struct batch *batch, size_t size, size_t *offset) {
    if (batch->area_used > SIZE_MAX - size) {
        PyErr_NoMemory();
        return -1;
    }
    *offset = batch->area_used;
    batch->area_used += size;
    return 0;
}

/* Gives each ready item of the block its output (and copy), and runs the
   library over them without the interpreter's lock. */
static int run_block(struct batch *batch, Py_ssize_t size, korin_text_operation operation,
                     const char *key) {
    if (batch->area_used > batch->area_capacity) {
        char *area = malloc(batch->area_used);
        if (area == NULL) {
            PyErr_NoMemory();
            return -1;
        }
        free(batch->area); /* wiped by clear_block */
        batch->area = area;
        batch->area_capacity = batch->area_used;
    }
    for (Py_ssize_t i = 0; i < size; ++i) {
        struct item *item = &batch->item[i];
        struct korin_text_job *job = &batch->jobs[i];
        job->input = NULL;
        if (item->state != ITEM_READY) continue;
        job->input = item->text;
        if (item->copy_offset != SIZE_MAX) {
            char *copy = batch->area + item->copy_offset;
            memcpy(copy, item->text, item->length);
            copy[item->length] = '\0';
            job->input = copy;
        }
        job->output = batch->area + item->output_offset;
    }
    Py_BEGIN_ALLOW_THREADS korin_run_text_jobs(operation, key, batch->jobs, (size_t)size);
    Py_END_ALLOW_THREADS return 0;
}

static const char *optional_text(PyObject *object, const char *what) {
    if (object == Py_None) return NULL;
    const char *text = PyUnicode_Check(object) ? PyUnicode_AsUTF8AndSize(object, NULL) : NULL;
    if (text == NULL && !PyErr_Occurred())
        PyErr_Format(PyExc_TypeError, "%s must be str or None", what);
    return text;
}

/* What the bulk calls share: the checked key, the encoding and the single
   call, from their arguments. */
struct bulk_arguments {
    const char *key;
    const char *encoding;
    PyObject *single;
};

static int bulk_arguments(PyObject *key, PyObject *encoding, PyObject *single,
                          struct bulk_arguments *arguments) {
    Py_ssize_t key_length;
    if (!plain_view(key, &arguments->key, &key_length)) {
        PyErr_SetString(PyExc_TypeError, "a checked key expected");
        return -1;
    }
    arguments->encoding = optional_text(encoding, "encoding");
    if (arguments->encoding == NULL && PyErr_Occurred()) return -1;
    arguments->single = single;
    return 0;
}

/* Views one text of encrypt_many: its bytes as the encoding gives them. */
static int view_plain_item(struct batch *batch, struct item *item, PyObject *given,
                           const char *encoding) {
    item->state = ITEM_TO_SINGLE;
    item->copy_offset = SIZE_MAX;
    PyObject *source = given;
    if (encoding != NULL && PyUnicode_Check(given)) {
        item->encoded = PyUnicode_AsEncodedString(given, encoding, "strict");
        if (item->encoded == NULL) {
            PyErr_Clear();
            return 0;
        }
        source = item->encoded;
    }
    const char *text;
    Py_ssize_t length;
    if (!text_view(source, &text, &length) || length > (INT32_MAX - 7) / 2) return 0;
    item->text = text;
    item->length = (size_t)length;
    if (holds_nul(text, length)) {
        item->state = ITEM_FAILED;
        return 0;
    }
    item->state = ITEM_READY;
    return reserve(batch, KORIN_CIPHER_TEXT_SIZE(item->length), &item->output_offset);
}

/* encrypt_many(texts: list, key: bytes, encoding: str | None, single) -> list */
static PyObject *native_encrypt_many(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    EXPECT_ARGUMENTS("encrypt_many", 4);
    struct bulk_arguments arguments;
    if (bulk_arguments(args[1], args[2], args[3], &arguments) != 0) return NULL;
    struct batch batch;
    PyObject *results = NULL;
    if (start_batch(&batch, args[0]) != 0) goto failed;
    results = PyList_New(batch.count);
    if (results == NULL) goto failed;
    for (Py_ssize_t first = 0; first < batch.count; first += batch.block) {
        Py_ssize_t size = batch.count - first < batch.block ? batch.count - first : batch.block;
        for (Py_ssize_t i = 0; i < size; ++i) {
            PyObject *given = PyList_GetItem(batch.items, first + i);
            if (view_plain_item(&batch, &batch.item[i], given, arguments.encoding) != 0)
                goto failed;
        }
        if (run_block(&batch, size, encrypt, arguments.key) != 0) goto failed;
        for (Py_ssize_t i = 0; i < size; ++i) {
            struct item *item = &batch.item[i];
            PyObject *value;
            if (item->state == ITEM_READY && batch.jobs[i].code == KORIN_OK) {
                value = PyUnicode_FromStringAndSize(
                    batch.area + item->output_offset,
                    (Py_ssize_t)KORIN_CIPHER_TEXT_SIZE(item->length) - 1);
            } else {
                value = PyObject_CallFunctionObjArgs(arguments.single,
                                                     PyList_GetItem(batch.items, first + i), NULL);
            }
            if (value == NULL) goto failed;
            PyList_SetItem(results, first + i, value);
        }
        clear_block(&batch);
    }
    release_batch(&batch);
    return results;
failed:
    Py_XDECREF(results);
    release_batch(&batch);
    return NULL;
}

/* Views one cipher text of decrypt_many: a str or bytes in the strict form,
   else failed, or for another type the single call's. */
static int view_cipher_item(struct batch *batch, struct item *item, PyObject *given) {
    item->copy_offset = SIZE_MAX;
    const char *text;
    Py_ssize_t length;
    if (!cipher_view(given, &text, &length) || length > INT32_MAX) {
        /* A str or bytes that is not a cipher text fails; another type (and
           a bytes-like object, whose content could change unlocked) goes to
           the single call. */
        item->state = PyUnicode_Check(given) || PyBytes_Check(given) ? ITEM_FAILED : ITEM_TO_SINGLE;
        return 0;
    }
    item->text = text;
    item->length = (size_t)length;
    item->state = ITEM_READY;
    if (reserve(batch, KORIN_PLAIN_TEXT_SIZE(item->length), &item->output_offset) != 0) return -1;
    if (text[length] != '\0') return reserve(batch, item->length + 1, &item->copy_offset);
    return 0;
}

/* decrypt_many(ciphers: list, key: bytes, encoding: str | None, failed_as_none,
   single) -> list */
static PyObject *native_decrypt_many(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    EXPECT_ARGUMENTS("decrypt_many", 5);
    struct bulk_arguments arguments;
    if (bulk_arguments(args[1], args[2], args[4], &arguments) != 0) return NULL;
    int failed_as_none = is_true(args[3]);
    const char *encoding = arguments.encoding;
    struct batch batch;
    PyObject *results = NULL;
    if (start_batch(&batch, args[0]) != 0) goto failed;
    results = PyList_New(batch.count);
    if (results == NULL) goto failed;
    for (Py_ssize_t first = 0; first < batch.count; first += batch.block) {
        Py_ssize_t size = batch.count - first < batch.block ? batch.count - first : batch.block;
        for (Py_ssize_t i = 0; i < size; ++i) {
            PyObject *given = PyList_GetItem(batch.items, first + i);
            if (view_cipher_item(&batch, &batch.item[i], given) != 0) goto failed;
        }
        if (run_block(&batch, size, decrypt, arguments.key) != 0) goto failed;
        for (Py_ssize_t i = 0; i < size; ++i) {
            struct item *item = &batch.item[i];
            int failed = item->state == ITEM_FAILED ||
                         (item->state == ITEM_READY && batch.jobs[i].code != KORIN_OK);
            PyObject *value = NULL;
            if (failed && failed_as_none) {
                value = Py_None;
                Py_INCREF(value);
            } else if (!failed && item->state == ITEM_READY) {
                const char *plain = batch.area + item->output_offset;
                Py_ssize_t length = (Py_ssize_t)strlen(plain);
                value = encoding == NULL ? PyBytes_FromStringAndSize(plain, length)
                                         : PyUnicode_Decode(plain, length, encoding, "strict");
                /* A text the encoding cannot decode: the single call raises
                   it as it would. */
                if (value == NULL && encoding != NULL &&
                    PyErr_ExceptionMatches(PyExc_UnicodeDecodeError))
                    PyErr_Clear();
            }
            if (value == NULL && !PyErr_Occurred()) {
                value = PyObject_CallFunctionObjArgs(arguments.single,
                                                     PyList_GetItem(batch.items, first + i), NULL);
            }
            if (value == NULL) goto failed;
            PyList_SetItem(results, first + i, value);
        }
        clear_block(&batch);
    }
    release_batch(&batch);
    return results;
failed:
    Py_XDECREF(results);
    release_batch(&batch);
    return NULL;
}

static PyMethodDef native_methods[] = {
    {"encrypt", (PyCFunction)(void (*)(void))native_encrypt, METH_FASTCALL, NULL},
    {"decrypt", (PyCFunction)(void (*)(void))native_decrypt, METH_FASTCALL, NULL},
    {"compare", (PyCFunction)(void (*)(void))native_compare, METH_FASTCALL, NULL},
    {"encryptf", (PyCFunction)(void (*)(void))native_encryptf, METH_FASTCALL, NULL},
    {"decryptf", (PyCFunction)(void (*)(void))native_decryptf, METH_FASTCALL, NULL},
    {"version", native_version, METH_NOARGS, NULL},
    {"encrypt_many", (PyCFunction)(void (*)(void))native_encrypt_many, METH_FASTCALL, NULL},
    {"decrypt_many", (PyCFunction)(void (*)(void))native_decrypt_many, METH_FASTCALL, NULL},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef native_module = {PyModuleDef_HEAD_INIT,
                                           "korin_encrypt._native",
                                           "The library's calls, linked in.",
                                           0,
                                           native_methods,
                                           NULL,
                                           NULL,
                                           NULL,
                                           NULL};

PyMODINIT_FUNC PyInit__native(void) { return PyModule_Create(&native_module); }
