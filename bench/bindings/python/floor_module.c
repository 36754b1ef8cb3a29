/* The floors of the Python package's decrypt (decrypt_bench.py), as an
   extension module called as the package's compiled module is:
   empty() is a function that does nothing, copy() moves a plain text's size
   of a cipher text's UTF-8 bytes into native memory and makes a str of
   them, and library_ns() times korin_safe_decrypt itself in a C loop, which
   no binding goes below. korin_bench_empty_decrypt, of korin_safe_decrypt's
   shape, is the empty call the ctypes run maps as the package maps the
   library. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "korin_encrypt_safe.h"

__attribute__((visibility("default"))) int32_t korin_bench_empty_decrypt(
    const char *cipher, size_t cipher_length, const char *key, size_t key_length, unsigned flags,
    char *output, size_t output_size, size_t *plain_length, char *reason, size_t reason_size) {
    (void)cipher, (void)cipher_length, (void)key, (void)key_length, (void)flags;
    (void)output, (void)output_size, (void)plain_length, (void)reason, (void)reason_size;
    return 0;
}

/* empty(cipher, key, encoding) -> None */
static PyObject *floor_empty(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module, (void)args, (void)nargs;
    Py_RETURN_NONE;
}

/* A buffer kept from call to call, grown to `size` bytes. */
static char *room(size_t size) {
    static char *bytes;
    static size_t capacity;
    if (size > capacity) {
        char *grown = realloc(bytes, size);
        if (grown == NULL) return NULL;
        bytes = grown;
        capacity = size;
    }
    return bytes;
}

/* copy(cipher: str, plain_size: int) -> str of plain_size - 1 characters:
   the str's UTF-8 bytes copied, as many as a plain text of that size has,
   into a kept buffer, and the str made of it. */
static PyObject *floor_copy(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "copy(cipher, plain_size)");
        return NULL;
    }
    Py_ssize_t length;
    const char *cipher = PyUnicode_AsUTF8AndSize(args[0], &length);
    Py_ssize_t size = PyLong_AsSsize_t(args[1]);
    if (cipher == NULL || (size == -1 && PyErr_Occurred())) return NULL;
    if (size < 1 || size - 1 > length) {
        PyErr_SetString(PyExc_ValueError, "copy(): a plain-text size within the cipher text");
        return NULL;
    }
    char *output = room((size_t)size);
    if (output == NULL) return PyErr_NoMemory();
    memcpy(output, cipher, (size_t)size - 1);
    return PyUnicode_DecodeUTF8(output, size - 1, "strict");
}

/* library_ns(cipher: bytes, key: bytes, calls: int) -> float: the
   nanoseconds of one korin_safe_decrypt over prepared memory, in a loop of
   `calls`; each must succeed. */
static PyObject *floor_library_ns(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    char *cipher, *key;
    Py_ssize_t cipher_length, key_length;
    long calls;
    if (nargs != 3 || PyBytes_AsStringAndSize(args[0], &cipher, &cipher_length) != 0 ||
        PyBytes_AsStringAndSize(args[1], &key, &key_length) != 0 ||
        ((calls = PyLong_AsLong(args[2])) == -1 && PyErr_Occurred())) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "library_ns(cipher, key, calls)");
        return NULL;
    }
    size_t size = KORIN_SAFE_PLAIN_TEXT_SIZE(cipher_length);
    char *output = room(size);
    if (output == NULL) return PyErr_NoMemory();
    struct timespec start, end;
    int32_t failed = 0;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long i = 0; i < calls; ++i) {
        size_t length;
        failed |= korin_safe_decrypt(cipher, (size_t)cipher_length, key, (size_t)key_length, 0,
                                     output, size, &length, NULL, 0);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (failed) {
        PyErr_SetString(PyExc_RuntimeError, "library_ns(): korin_safe_decrypt failed");
        return NULL;
    }
    double ns = (double)(end.tv_sec - start.tv_sec) * 1e9 + (double)(end.tv_nsec - start.tv_nsec);
    return PyFloat_FromDouble(ns / (double)(calls > 0 ? calls : 1));
}

static PyMethodDef floor_methods[] = {
    {"empty", (PyCFunction)(void (*)(void))floor_empty, METH_FASTCALL, NULL},
    {"copy", (PyCFunction)(void (*)(void))floor_copy, METH_FASTCALL, NULL},
    {"library_ns", (PyCFunction)(void (*)(void))floor_library_ns, METH_FASTCALL, NULL},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef floor_module = {PyModuleDef_HEAD_INIT,
                                          "korin_floor",
                                          "The floors of decrypt_bench.py.",
                                          0,
                                          floor_methods,
                                          NULL,
                                          NULL,
                                          NULL,
                                          NULL};

PyMODINIT_FUNC PyInit_korin_floor(void) { return PyModule_Create(&floor_module); }
