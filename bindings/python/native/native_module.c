/* korin_encrypt._native: the text calls of the Python package over
   korin_encrypt_safe, which the package finds and hands over (`attach`), so
   that the module opens the same file and needs only the C library. Built on
   the stable ABI, so one build loads in every CPython from 3.10 on.

   Each call takes a str (as UTF-8) or bytes as it is; for any other type it
   returns None and the package converts the argument and calls again. The
   library decides everything else (NUL bytes, the cipher-text form), and a
   failure comes back as its result code, which the package raises. */
#define Py_LIMITED_API 0x030A0000
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "korin_encrypt_safe.h"
#include "text_jobs.h"

/* Cipher texts made up to this size are worked on a stack buffer, longer
   ones on the heap. From UNLOCKED_FROM bytes of input on (half of it of a
   decryption's output), the interpreter's lock is released while the
   library works: its cost is then a small share of the call's. */
#define STACK_BUFFER_SIZE 1024
#define UNLOCKED_FROM (64 * 1024)
/* Each thread keeps the buffer of its decryptions, wiped after every call,
   for plain texts of up to this size; a larger one is worked on a buffer of
   its own, whose cost is then small against the work. */
#define KEPT_MOST ((size_t)4 << 20)

/* korin_encrypt_safe's text functions, set once by attach(). */
static __typeof__(korin_safe_encrypt) *safe_encrypt;
static __typeof__(korin_safe_decrypt) *safe_decrypt;
static __typeof__(korin_safe_compare) *safe_compare;

static int attached(void) {
    if (safe_decrypt != NULL) return 1;
    PyErr_SetString(PyExc_RuntimeError, "korin_encrypt._native: attach() was not called");
    return 0;
}

/* The bytes of a str (as UTF-8) or bytes; 0 for any other type and for a
   str that UTF-8 cannot hold (a lone surrogate). */
static int text_view(PyObject *object, const char **data, Py_ssize_t *length) {
    /* A str itself before its subclasses, with no call to read its type's
       flags. */
    if (Py_TYPE(object) == &PyUnicode_Type || PyUnicode_Check(object)) {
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

static int is_true(PyObject *flag) { return flag == Py_True; }

/* A thread's kept output buffer; `busy` while a call works on it, so that a
   call made meanwhile on the same thread (from a finalizer the collector
   runs) takes a buffer of its own. */
struct kept_buffer {
    char *data;
    size_t size;
    int busy;
};

static pthread_key_t kept_key;

/* At the end of a thread: its kept buffer, already wiped, freed. */
static void free_kept(void *kept) {
    free(((struct kept_buffer *)kept)->data);
    free(kept);
}

/* A buffer of `size` bytes: the thread's kept one (*kept set), grown as
   needed, else one from the heap (*kept NULL); NULL with an exception
   set. */
static char *output_buffer(size_t size, struct kept_buffer **kept) {
    struct kept_buffer *own = pthread_getspecific(kept_key);
    *kept = NULL;
    if (size <= KEPT_MOST) {
        if (own == NULL && (own = calloc(1, sizeof *own)) != NULL &&
            pthread_setspecific(kept_key, own) != 0) {
            free(own);
            own = NULL;
        }
        if (own != NULL && !own->busy) {
            if (own->size < size) {
                size_t grown = own->size * 2 > size ? own->size * 2 : size;
                if (grown > KEPT_MOST) grown = KEPT_MOST;
                char *data = malloc(grown);
                if (data != NULL) {
                    free(own->data); /* wiped after its last call */
                    own->data = data;
                    own->size = grown;
                }
            }
            if (own->size >= size) {
                own->busy = 1;
                *kept = own;
                return own->data;
            }
        }
    }
    char *heap = malloc(size);
    if (heap == NULL) PyErr_NoMemory();
    return heap;
}

/* Wipes the `size` bytes of a buffer of output_buffer and gives it back. */
static void release_output(char *buffer, size_t size, struct kept_buffer *kept) {
    explicit_bzero(buffer, size);
    if (kept != NULL)
        kept->busy = 0;
    else
        free(buffer);
}

static int flags_of(PyObject *object, unsigned *flags) {
    long value = PyLong_AsLong(object);
    if (value == -1 && PyErr_Occurred()) return 0;
    *flags = (unsigned)value;
    return 1;
}

/* A failure with the library's reason: (code, reason). */
static PyObject *failure(int32_t code, const char *reason) {
    return Py_BuildValue("(is)", (int)code, reason);
}

#define EXPECT_ARGUMENTS(name, count)                                                            \
    if (nargs != (count)) {                                                                      \
        PyErr_Format(PyExc_TypeError, name "() takes %d arguments (%zd given)", (count), nargs); \
        return NULL;                                                                             \
    }

/* encrypt(plain, key) -> str | int | None */
static PyObject *native_encrypt(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    EXPECT_ARGUMENTS("encrypt", 2);
    if (!attached()) return NULL;
    const char *plain, *key;
    Py_ssize_t plain_length, key_length;
    if (!text_view(args[0], &plain, &plain_length) || !text_view(args[1], &key, &key_length))
        Py_RETURN_NONE;
    if ((size_t)plain_length > (PY_SSIZE_T_MAX - 7) / 2) return PyErr_NoMemory();
    size_t size = KORIN_SAFE_CIPHER_TEXT_SIZE(plain_length);
    char local[STACK_BUFFER_SIZE];
    char *output = buffer_of(size, local);
    if (output == NULL) return NULL;
    int32_t code;
    size_t length = 0;
    if (size < UNLOCKED_FROM) {
        code = safe_encrypt(plain, (size_t)plain_length, key, (size_t)key_length, output, size,
                            &length);
    } else {
        Py_BEGIN_ALLOW_THREADS code = safe_encrypt(plain, (size_t)plain_length, key,
                                                   (size_t)key_length, output, size, &length);
        Py_END_ALLOW_THREADS
    }
    PyObject *result =
        code == 0 ? PyUnicode_FromStringAndSize(output, (Py_ssize_t)length) : PyLong_FromLong(code);
    release_buffer(output, size, local);
    return result;
}

/* The result type of decrypt's `encoding`: bytes for None, a str for
   UTF-8 under its usual names; -1 for any other, which the package
   decodes itself. */
static int decodes_utf8(PyObject *encoding) {
    /* The last str found to name UTF-8, held: a caller gives the same one
       call after call. */
    static PyObject *last_utf8;
    if (encoding == Py_None) return 0;
    if (encoding == last_utf8) return 1;
    if (!PyUnicode_Check(encoding)) return -1;
    static const char *const names[] = {"utf-8", "utf8", "UTF-8"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (PyUnicode_CompareWithASCIIString(encoding, names[i]) == 0) {
            PyObject *previous = last_utf8;
            Py_INCREF(encoding);
            last_utf8 = encoding;
            Py_XDECREF(previous);
            return 1;
        }
    }
    return -1;
}

/* A decryption as its arguments were given: the bytes of the cipher text
   and key, and what to make of the plain text. */
struct decryption {
    const char *cipher, *key;
    Py_ssize_t cipher_length, key_length;
    unsigned flags;
    int as_str;
};

/* Whether the cipher text, key and encoding are taken as given (str or
   bytes; None or UTF-8). */
static int view_decryption(PyObject *cipher, PyObject *key, PyObject *encoding,
                           struct decryption *decryption) {
    decryption->as_str = decodes_utf8(encoding);
    return safe_decrypt != NULL && decryption->as_str >= 0 &&
           text_view(cipher, &decryption->cipher, &decryption->cipher_length) &&
           text_view(key, &decryption->key, &decryption->key_length);
}

/* The plain text as bytes or str; NULL with an exception set, or with the
   library's failure in *code and its reason in `reason` (NULL, or of
   KORIN_SAFE_REASON_SIZE bytes). */
static PyObject *decrypted(const struct decryption *decryption, int32_t *code, char *reason) {
    size_t reason_size = reason != NULL ? KORIN_SAFE_REASON_SIZE : 0;
    /* Room for the untrimmed length is room for the trimmed one. */
    size_t size = KORIN_SAFE_PLAIN_TEXT_SIZE(decryption->cipher_length);
    struct kept_buffer *kept;
    char *output = output_buffer(size, &kept);
    *code = 0;
    if (output == NULL) return NULL;
    if (reason != NULL) reason[0] = '\0';
    size_t length = 0;
    if (size < UNLOCKED_FROM / 2) {
        *code = safe_decrypt(decryption->cipher, (size_t)decryption->cipher_length, decryption->key,
                             (size_t)decryption->key_length, decryption->flags, output, size,
                             &length, reason, reason_size);
    } else {
        int32_t result;
        Py_BEGIN_ALLOW_THREADS result =
            safe_decrypt(decryption->cipher, (size_t)decryption->cipher_length, decryption->key,
                         (size_t)decryption->key_length, decryption->flags, output, size, &length,
                         reason, reason_size);
        Py_END_ALLOW_THREADS *code = result;
    }
    PyObject *plain = NULL;
    if (*code == 0) {
        plain = decryption->as_str ? PyUnicode_DecodeUTF8(output, (Py_ssize_t)length, "strict")
                                   : PyBytes_FromStringAndSize(output, (Py_ssize_t)length);
    }
    release_output(output, size, kept);
    return plain;
}

/* decrypt(cipher, key, encoding, lenient) -> bytes | str | (code, reason)
   | None: the plain text as bytes (encoding None) or as str (UTF-8); None
   for arguments the package converts first, and before attach(). */
static PyObject *native_decrypt(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    EXPECT_ARGUMENTS("decrypt", 4);
    struct decryption decryption;
    if (!view_decryption(args[0], args[1], args[2], &decryption)) Py_RETURN_NONE;
    int lenient = PyObject_IsTrue(args[3]);
    if (lenient < 0) return NULL;
    decryption.flags = lenient ? KORIN_SAFE_LENIENT : 0;
    int32_t code;
    char reason[KORIN_SAFE_REASON_SIZE];
    PyObject *plain = decrypted(&decryption, &code, reason);
    return plain == NULL && code != 0 ? failure(code, reason) : plain;
}

/* ---- The package's decrypt ------------------------------------------------
   bind_decrypt(function) makes the compiled copy of the package's
   decrypt(cipher, key, encoding=None, *, lenient=False), which makes its
   common call itself with no Python frame between: cipher text and key str
   or bytes, encoding None or UTF-8, lenient left out or a bool, and a plain
   text as the result. Any other call, and any failure, goes as it was made
   to the package's function, which converts, raises and answers exactly as
   documented. The copy has a __dict__, which the package fills with the
   function's attributes (functools.update_wrapper): its name, help,
   signature and annotations are the function's, and it is pickled by
   name, as the function is. */

/* The interpreter calls an instance through its type's vector call, with
   no tuple of the arguments made: the flag and the place of the instance's
   function, which the stable ABI's headers declare from 3.12 on (3.10 and
   3.11 have the same). */
#define HAVE_VECTORCALL (1UL << 11)
#define VECTORCALL_ARGUMENTS_OFFSET ((size_t)1 << (8 * sizeof(size_t) - 1))
typedef PyObject *(*vector_call)(PyObject *, PyObject *const *, size_t, PyObject *);

struct compiled_function {
    PyObject_HEAD vector_call vectorcall;
    PyObject *python; /* the package's function */
    PyObject *dict;
    PyObject *weak_references;
};

/* The plain text of a common call: `count` arguments by position, then
   the values of the keywords `names` (NULL for none); NULL with *taken 0
   for any other call, or a failure, which the package's function makes. */
static PyObject *common_call(PyObject *const *args, Py_ssize_t count, PyObject *names, int *taken) {
    *taken = 0;
    if (count != 2 && count != 3) return NULL;
    PyObject *encoding = count == 3 ? args[2] : Py_None, *lenient = Py_False;
    Py_ssize_t named = names != NULL ? PyTuple_Size(names) : 0;
    for (Py_ssize_t i = 0; i < named; ++i) {
        PyObject *name = PyTuple_GetItem(names, i);
        if (count == 2 && PyUnicode_CompareWithASCIIString(name, "encoding") == 0)
            encoding = args[count + i];
        else if (PyUnicode_CompareWithASCIIString(name, "lenient") == 0)
            lenient = args[count + i];
        else
            return NULL; /* unknown, or the encoding twice */
    }
    struct decryption decryption;
    if ((lenient != Py_False && lenient != Py_True) ||
        !view_decryption(args[0], args[1], encoding, &decryption))
        return NULL;
    decryption.flags = lenient == Py_True ? KORIN_SAFE_LENIENT : 0;
    int32_t code;
    PyObject *plain = decrypted(&decryption, &code, NULL); /* a failure's reason is the package's */
    *taken = plain != NULL || code == 0;
    return plain;
}

/* A vector call: the arguments in place, the keywords' names apart. */
static PyObject *compiled_function_vectorcall(PyObject *object, PyObject *const *args,
                                              size_t nargsf, PyObject *names) {
    Py_ssize_t count = (Py_ssize_t)(nargsf & ~VECTORCALL_ARGUMENTS_OFFSET);
    int taken;
    PyObject *plain = common_call(args, count, names, &taken);
    if (taken) return plain;
    PyObject *positional = PyTuple_New(count);
    Py_ssize_t named = names != NULL ? PyTuple_Size(names) : 0;
    PyObject *keywords = named > 0 ? PyDict_New() : NULL;
    PyObject *result = NULL;
    if (positional != NULL && (named == 0 || keywords != NULL)) {
        for (Py_ssize_t i = 0; i < count; ++i) {
            Py_INCREF(args[i]);
            PyTuple_SetItem(positional, i, args[i]);
        }
        int made = 1;
        for (Py_ssize_t i = 0; made && i < named; ++i)
            made = PyDict_SetItem(keywords, PyTuple_GetItem(names, i), args[count + i]) == 0;
        if (made)
            result =
                PyObject_Call(((struct compiled_function *)object)->python, positional, keywords);
    }
    Py_XDECREF(positional);
    Py_XDECREF(keywords);
    return result;
}

/* A call through the type: a tuple and a dictionary. */
static PyObject *compiled_function_call(PyObject *object, PyObject *args, PyObject *keywords) {
    Py_ssize_t count = PyTuple_Size(args);
    PyObject *given[3];
    int taken = 0;
    PyObject *plain = NULL;
    if ((count == 2 || count == 3) && (keywords == NULL || PyDict_Size(keywords) == 0)) {
        for (Py_ssize_t i = 0; i < count; ++i) given[i] = PyTuple_GetItem(args, i);
        plain = common_call(given, count, NULL, &taken);
    }
    if (taken) return plain;
    return PyObject_Call(((struct compiled_function *)object)->python, args, keywords);
}

/* Bound to the instance of a class it is an attribute of, as the
   function is. */
static PyObject *compiled_function_get(PyObject *self, PyObject *instance, PyObject *type) {
    (void)type;
    if (instance == NULL || instance == Py_None) {
        Py_INCREF(self);
        return self;
    }
    /* The stable ABI makes a bound method through its type. */
    static PyObject *method_type;
    if (method_type == NULL) {
        PyObject *types = PyImport_ImportModule("types");
        method_type = types != NULL ? PyObject_GetAttrString(types, "MethodType") : NULL;
        Py_XDECREF(types);
        if (method_type == NULL) return NULL;
    }
    return PyObject_CallFunctionObjArgs(method_type, self, instance, NULL);
}

static PyObject *compiled_function_repr(PyObject *self) {
    (void)self;
    return PyUnicode_FromString("<compiled function decrypt>");
}

/* Pickled by its qualified name in its module, as the function is. */
static PyObject *compiled_function_reduce(PyObject *self, PyObject *unused) {
    (void)unused;
    return PyObject_GetAttrString(self, "__qualname__");
}

static int compiled_function_traverse(PyObject *object, visitproc visit, void *arg) {
    struct compiled_function *self = (struct compiled_function *)object;
    Py_VISIT(self->python);
    Py_VISIT(self->dict);
    Py_VISIT(Py_TYPE(object));
    return 0;
}

static int compiled_function_clear(PyObject *object) {
    struct compiled_function *self = (struct compiled_function *)object;
    Py_CLEAR(self->python);
    Py_CLEAR(self->dict);
    return 0;
}

static void compiled_function_dealloc(PyObject *self) {
    PyTypeObject *type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (((struct compiled_function *)self)->weak_references != NULL) PyObject_ClearWeakRefs(self);
    compiled_function_clear(self);
    PyObject_GC_Del(self);
    Py_DECREF(type);
}

static PyMethodDef compiled_function_methods[] = {
    {"__reduce__", compiled_function_reduce, METH_NOARGS, NULL}, {NULL, NULL, 0, NULL}};

static PyMemberDef compiled_function_members[] = {
    {"__dictoffset__", T_PYSSIZET, offsetof(struct compiled_function, dict), READONLY, NULL},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(struct compiled_function, weak_references),
     READONLY, NULL},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(struct compiled_function, vectorcall), READONLY,
     NULL},
    {NULL, 0, 0, 0, NULL}};

static PyGetSetDef compiled_function_getset[] = {
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL}};

/* A function as a type slot's pointer (ISO C has no conversion of a
   function pointer to an object pointer, so its bytes are copied, as
   symbol() copies dlsym's the other way). */
static void *function_slot(void (*function)(void)) {
    void *slot;
    memcpy(&slot, &function, sizeof slot);
    return slot;
}

#define FUNCTION_SLOT(function) function_slot((void (*)(void))(function))

static PyTypeObject *compiled_function_type(void) {
    static PyTypeObject *type;
    if (type != NULL) return type;
    PyType_Slot slots[] = {{Py_tp_call, FUNCTION_SLOT(compiled_function_call)},
                           {Py_tp_descr_get, FUNCTION_SLOT(compiled_function_get)},
                           {Py_tp_repr, FUNCTION_SLOT(compiled_function_repr)},
                           {Py_tp_traverse, FUNCTION_SLOT(compiled_function_traverse)},
                           {Py_tp_clear, FUNCTION_SLOT(compiled_function_clear)},
                           {Py_tp_dealloc, FUNCTION_SLOT(compiled_function_dealloc)},
                           {Py_tp_methods, compiled_function_methods},
                           {Py_tp_members, compiled_function_members},
                           {Py_tp_getset, compiled_function_getset},
                           {Py_tp_doc, (void *)"The package's decrypt, compiled."},
                           {0, NULL}};
    PyType_Spec spec = {
        "korin_encrypt._native.compiled_function", sizeof(struct compiled_function), 0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION |
            Py_TPFLAGS_IMMUTABLETYPE | HAVE_VECTORCALL,
        slots};
    type = (PyTypeObject *)PyType_FromSpec(&spec);
    return type;
}

/* bind_decrypt(function): the compiled copy of the package's decrypt,
   `function` taking every call it does not make itself. */
static PyObject *native_bind_decrypt(PyObject *module, PyObject *function) {
    (void)module;
    if (!PyCallable_Check(function)) {
        PyErr_SetString(PyExc_TypeError, "bind_decrypt(function) expected");
        return NULL;
    }
    PyTypeObject *type = compiled_function_type();
    if (type == NULL) return NULL;
    struct compiled_function *self = PyObject_GC_New(struct compiled_function, type);
    if (self == NULL) return NULL;
    self->vectorcall = compiled_function_vectorcall;
    Py_INCREF(function);
    self->python = function;
    self->dict = self->weak_references = NULL;
    PyObject_GC_Track((PyObject *)self);
    return (PyObject *)self;
}

/* compare(cipher, plain, key, flags) -> (code, reason) | None */
static PyObject *native_compare(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    EXPECT_ARGUMENTS("compare", 4);
    if (!attached()) return NULL;
    unsigned flags;
    if (!flags_of(args[3], &flags)) return NULL;
    const char *cipher, *plain, *key;
    Py_ssize_t cipher_length, plain_length, key_length;
    if (!text_view(args[0], &cipher, &cipher_length) ||
        !text_view(args[1], &plain, &plain_length) || !text_view(args[2], &key, &key_length))
        Py_RETURN_NONE;
    char reason[KORIN_SAFE_REASON_SIZE] = "";
    int32_t code;
    if (cipher_length < UNLOCKED_FROM) {
        code = safe_compare(cipher, (size_t)cipher_length, plain, (size_t)plain_length, key,
                            (size_t)key_length, flags, reason, sizeof reason);
    } else {
        Py_BEGIN_ALLOW_THREADS code =
            safe_compare(cipher, (size_t)cipher_length, plain, (size_t)plain_length, key,
                         (size_t)key_length, flags, reason, sizeof reason);
        Py_END_ALLOW_THREADS
    }
    return failure(code, reason);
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

/* attach(path: str): opens korin_encrypt_safe at `path`, the file the
   package loaded. The first attach holds; the library stays open. */
static PyObject *native_attach(PyObject *module, PyObject *path_object) {
    (void)module;
    const char *path =
        PyUnicode_Check(path_object) ? PyUnicode_AsUTF8AndSize(path_object, NULL) : NULL;
    if (path == NULL) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "attach(path: str) expected");
        return NULL;
    }
    if (safe_decrypt != NULL) Py_RETURN_NONE;
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        const char *why = dlerror();
        PyErr_Format(PyExc_OSError, "korin_encrypt._native: %s cannot be opened: %s", path,
                     why != NULL ? why : "unknown error");
        return NULL;
    }
    __typeof__(safe_encrypt) encrypt_function;
    __typeof__(safe_decrypt) decrypt_function;
    __typeof__(safe_compare) compare_function;
    if (!symbol(library, "korin_safe_encrypt", &encrypt_function, sizeof encrypt_function) ||
        !symbol(library, "korin_safe_decrypt", &decrypt_function, sizeof decrypt_function) ||
        !symbol(library, "korin_safe_compare", &compare_function, sizeof compare_function)) {
        dlclose(library);
        PyErr_Format(PyExc_OSError, "korin_encrypt._native: %s lacks a korin_safe_ function", path);
        return NULL;
    }
    safe_encrypt = encrypt_function;
    safe_compare = compare_function;
    safe_decrypt = decrypt_function; /* last: it marks the module attached */
    Py_RETURN_NONE;
}

/* Bulk calls. The items are taken from the list block by block, each held
   by a reference of its own while its block is worked on (no copy of the
   whole list, whose every item would be read twice more): with the
   interpreter's lock each item of a block is viewed and given its place in
   the block's output area; the library runs over the block on threads of a
   pool (text_jobs.c), checking each cipher text as it decodes it, while
   this thread makes the results of the block before and views the next,
   alternating between two blocks' buffers. An item this module cannot take
   as it is (another type, a text to encode otherwise) and a failed item
   whose error the caller wants raised go to the package's single call
   (`single`), which makes the result or raises exactly as it would. Each
   output area is wiped once its results are made. Inputs too small for a
   pool run on this thread, the interpreter's lock released. */

enum item_state { ITEM_READY, ITEM_TO_SINGLE };

struct item {
    PyObject *given;   /* the list's item, held while its block is worked on */
    PyObject *encoded; /* a text encoded here, which the job's input points into */
    size_t output_offset;
    enum item_state state;
};

/* One block's buffers: its items, their jobs and the output area of its
   encryptions. */
struct block {
    Py_ssize_t first; /* the index of its first item */
    Py_ssize_t size;
    struct item *item;
    struct korin_text_job *jobs;
    char *area;
    size_t area_capacity;
    size_t area_used;
};

struct batch {
    PyObject *list;
    Py_ssize_t count;      /* the list's length at the start */
    Py_ssize_t block_size; /* items a block holds */
    struct block blocks[2];
    struct korin_text_pool *pool;
};

/* What a bulk call does with each item: view it into a block before the
   library runs, make its result after. */
struct bulk_call {
    const char *name;
    korin_text_operation operation;
    const char *key;
    size_t key_length;
    const char *encoding;
    int failed_as_none;
    PyObject *single;
    int (*view)(struct block *block, Py_ssize_t i, const char *encoding);
    PyObject *(*result)(const struct bulk_call *call, struct block *block, Py_ssize_t i);
};

static void clear_block(struct block *block) {
    if (block->area != NULL) explicit_bzero(block->area, block->area_used);
    block->area_used = 0;
    for (Py_ssize_t i = 0; i < block->size; ++i) {
        struct item *item = &block->item[i];
        Py_CLEAR(item->encoded);
        Py_CLEAR(item->given);
    }
    block->size = 0;
}

static void release_batch(struct batch *batch) {
    korin_stop_text_pool(batch->pool);
    for (int b = 0; b < 2; ++b) {
        struct block *block = &batch->blocks[b];
        if (block->item != NULL) clear_block(block);
        free(block->area);
        free(block->item);
        free(block->jobs);
    }
}

static int start_batch(struct batch *batch, PyObject *list, const struct bulk_call *call) {
    memset(batch, 0, sizeof *batch);
    if (!PyList_Check(list)) {
        PyErr_SetString(PyExc_TypeError, "a list expected");
        return -1;
    }
    batch->list = list;
    batch->count = PyList_Size(list);
    /* Blocks small enough for the processors' caches: one share for each
       thread the whole is worth; with no pool, one block of all. */
    size_t threads = korin_text_job_threads((size_t)batch->count);
    if (threads > 0)
        batch->pool = korin_start_text_pool(threads, call->operation, call->key, call->key_length);
    batch->block_size = batch->pool != NULL ? (Py_ssize_t)(KORIN_TEXTS_PER_THREAD * threads)
                                            : (batch->count > 0 ? batch->count : 1);
    for (int b = 0; b < 2; ++b) {
        struct block *block = &batch->blocks[b];
        block->item = calloc((size_t)batch->block_size, sizeof(struct item));
        block->jobs = calloc((size_t)batch->block_size, sizeof(struct korin_text_job));
        if (block->item == NULL || block->jobs == NULL) {
            PyErr_NoMemory();
            return -1;
        }
    }
    return 0;
}

/* Reserves `size` bytes of the block's output area. */
static int reserve(struct block *block, size_t size, size_t *offset) {
    if (block->area_used > SIZE_MAX - size) {
        PyErr_NoMemory();
        return -1;
    }
    *offset = block->area_used;
    block->area_used += size;
    return 0;
}

/* How far ahead of the item being viewed its successors are fetched into
   the cache: the items lie anywhere in memory. */
#define PREFETCH_AHEAD 8

/* Takes the block's items from `first` and views each; the outputs in the
   block's area are placed once it has its final size. */
static int prepare_block(struct batch *batch, struct block *block, Py_ssize_t first,
                         const struct bulk_call *call) {
    /* Another thread may have shortened the list while the lock was
       released. */
    if (PyList_Size(batch->list) < batch->count) {
        PyErr_Format(PyExc_RuntimeError, "%s: the list changed size during the call", call->name);
        return -1;
    }
    block->first = first;
    Py_ssize_t size =
        batch->count - first < batch->block_size ? batch->count - first : batch->block_size;
    for (Py_ssize_t i = 0; i < size; ++i) {
        struct item *item = &block->item[i];
        struct korin_text_job *job = &block->jobs[i];
        /* Viewing an item may run code (an encoding, a collection) that
           shortens the list: an index past its end is no item. */
        PyObject *given = PyList_GetItem(batch->list, first + i);
        if (given == NULL) {
            PyErr_Format(PyExc_RuntimeError, "%s: the list changed size during the call",
                         call->name);
            return -1;
        }
        if (i + PREFETCH_AHEAD < size) {
            PyObject *ahead = PyList_GetItem(batch->list, first + i + PREFETCH_AHEAD);
            if (ahead != NULL)
                __builtin_prefetch(ahead);
            else
                PyErr_Clear();
        }
        *item = (struct item){.given = given};
        *job = (struct korin_text_job){0};
        Py_INCREF(given);
        block->size = i + 1; /* so that clear_block releases it */
        if (call->view(block, i, call->encoding)) return -1;
    }
    if (block->area_used > block->area_capacity) {
        char *area = malloc(block->area_used);
        if (area == NULL) {
            PyErr_NoMemory();
            return -1;
        }
        free(block->area); /* wiped by clear_block */
        block->area = area;
        block->area_capacity = block->area_used;
    }
    for (Py_ssize_t i = 0; i < block->size; ++i) {
        struct item *item = &block->item[i];
        if (item->state == ITEM_READY) block->jobs[i].output = block->area + item->output_offset;
    }
    return 0;
}

/* The results of a block whose jobs are done, into `results`. */
static int finish_block(struct block *block, PyObject *results, const struct bulk_call *call) {
    for (Py_ssize_t i = 0; i < block->size; ++i) {
        PyObject *value = call->result(call, block, i);
        if (value == NULL) return -1;
        PyList_SetItem(results, block->first + i, value);
    }
    clear_block(block);
    return 0;
}

static void wait_for_pool(struct korin_text_pool *pool) {
    Py_BEGIN_ALLOW_THREADS korin_wait_text_pool(pool);
    Py_END_ALLOW_THREADS
}

/* The whole bulk call: every block prepared, run and finished, the pool's
   work on one block overlapping this thread's on the other. */
static PyObject *run_bulk_call(PyObject *list, const struct bulk_call *call) {
    struct batch batch;
    PyObject *results = NULL;
    int failed = start_batch(&batch, list, call) != 0;
    if (!failed) results = PyList_New(batch.count);
    failed = failed || results == NULL;
    if (!failed && batch.pool == NULL) {
        struct block *block = &batch.blocks[0];
        failed = prepare_block(&batch, block, 0, call) != 0;
        if (!failed) {
            Py_BEGIN_ALLOW_THREADS korin_run_text_jobs(call->operation, call->key, call->key_length,
                                                       block->jobs, (size_t)block->size);
            Py_END_ALLOW_THREADS failed = finish_block(block, results, call) != 0;
        }
    } else if (!failed) {
        int running = 0; /* the block the pool works on */
        failed = prepare_block(&batch, &batch.blocks[0], 0, call) != 0;
        if (!failed)
            korin_submit_text_jobs(batch.pool, batch.blocks[0].jobs, (size_t)batch.blocks[0].size);
        for (Py_ssize_t first = 0; !failed && first < batch.count; first += batch.block_size) {
            struct block *done = &batch.blocks[running];
            struct block *next = &batch.blocks[1 - running];
            Py_ssize_t next_first = first + batch.block_size;
            if (next_first < batch.count && prepare_block(&batch, next, next_first, call) != 0) {
                failed = 1;
                break;
            }
            wait_for_pool(batch.pool);
            if (next_first < batch.count) {
                korin_submit_text_jobs(batch.pool, next->jobs, (size_t)next->size);
                running = 1 - running;
            }
            failed = finish_block(done, results, call) != 0;
        }
    }
    release_batch(&batch); /* waits for the pool first */
    if (failed) Py_CLEAR(results);
    return results;
}

static const char *optional_text(PyObject *object, const char *what) {
    if (object == Py_None) return NULL;
    const char *text = PyUnicode_Check(object) ? PyUnicode_AsUTF8AndSize(object, NULL) : NULL;
    if (text == NULL && !PyErr_Occurred())
        PyErr_Format(PyExc_TypeError, "%s must be str or None", what);
    return text;
}

/* The checked key, the encoding and the single call of a bulk call. */
static int bulk_arguments(PyObject *key, PyObject *encoding, PyObject *single,
                          struct bulk_call *call) {
    Py_ssize_t key_length;
    if (!text_view(key, &call->key, &key_length)) {
        PyErr_SetString(PyExc_TypeError, "a checked key expected");
        return -1;
    }
    call->key_length = (size_t)key_length;
    call->encoding = optional_text(encoding, "encoding");
    if (call->encoding == NULL && PyErr_Occurred()) return -1;
    call->single = single;
    return 0;
}

static void encrypt_job(struct korin_text_job *job, const char *key, size_t key_length) {
    job->code = safe_encrypt(job->input, job->length, key, key_length, job->output,
                             KORIN_SAFE_CIPHER_TEXT_SIZE(job->length), &job->output_length);
}

/* Views one text of encrypt_many: its bytes as the encoding gives them. */
static int view_plain_item(struct block *block, Py_ssize_t i, const char *encoding) {
    struct item *item = &block->item[i];
    struct korin_text_job *job = &block->jobs[i];
    item->state = ITEM_TO_SINGLE;
    PyObject *source = item->given;
    if (encoding != NULL && PyUnicode_Check(source)) {
        item->encoded = PyUnicode_AsEncodedString(source, encoding, "strict");
        if (item->encoded == NULL) {
            PyErr_Clear();
            return 0;
        }
        source = item->encoded;
    }
    const char *text;
    Py_ssize_t length;
    if (!text_view(source, &text, &length) || (size_t)length > (PY_SSIZE_T_MAX - 7) / 2) return 0;
    item->state = ITEM_READY;
    job->input = text;
    job->length = (size_t)length;
    return reserve(block, KORIN_SAFE_CIPHER_TEXT_SIZE(job->length), &item->output_offset);
}

static PyObject *cipher_result(const struct bulk_call *call, struct block *block, Py_ssize_t i) {
    struct item *item = &block->item[i];
    struct korin_text_job *job = &block->jobs[i];
    if (item->state == ITEM_READY && job->code == 0) {
        return PyUnicode_FromStringAndSize(block->area + item->output_offset,
                                           (Py_ssize_t)job->output_length);
    }
    return PyObject_CallFunctionObjArgs(call->single, item->given, NULL);
}

/* encrypt_many(texts: list, key: bytes, encoding: str | None, single) -> list */
static PyObject *native_encrypt_many(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    EXPECT_ARGUMENTS("encrypt_many", 4);
    if (!attached()) return NULL;
    struct bulk_call call = {.name = "encrypt_many",
                             .operation = encrypt_job,
                             .view = view_plain_item,
                             .result = cipher_result};
    if (bulk_arguments(args[1], args[2], args[3], &call) != 0) return NULL;
    return run_bulk_call(args[0], &call);
}

/* The strict form's decryption; a text that is not a cipher text fails
   with the library's code like any other. */
static void decrypt_job(struct korin_text_job *job, const char *key, size_t key_length) {
    job->code = safe_decrypt(job->input, job->length, key, key_length, 0, job->output,
                             KORIN_SAFE_PLAIN_TEXT_SIZE(job->length), &job->output_length, NULL, 0);
}

/* Views one cipher text of decrypt_many, a str or bytes, and gives it room
   in the block's area for the plain text it may hold. */
static int view_cipher_item(struct block *block, Py_ssize_t i, const char *encoding) {
    (void)encoding;
    struct item *item = &block->item[i];
    struct korin_text_job *job = &block->jobs[i];
    const char *text;
    Py_ssize_t length;
    if (!text_view(item->given, &text, &length)) {
        /* A str that UTF-8 cannot hold (a lone surrogate) and another type
           (a bytes-like object, whose content could change unlocked) go to
           the single call, which converts them as decrypt does. */
        item->state = ITEM_TO_SINGLE;
        return 0;
    }
    item->state = ITEM_READY;
    job->input = text;
    job->length = (size_t)length;
    return reserve(block, KORIN_SAFE_PLAIN_TEXT_SIZE(job->length), &item->output_offset);
}

static PyObject *plain_result(const struct bulk_call *call, struct block *block, Py_ssize_t i) {
    struct item *item = &block->item[i];
    struct korin_text_job *job = &block->jobs[i];
    int failed = item->state == ITEM_READY && job->code != 0;
    if (failed && call->failed_as_none) {
        Py_INCREF(Py_None);
        return Py_None;
    }
    if (!failed && item->state == ITEM_READY) {
        const char *plain = block->area + item->output_offset;
        Py_ssize_t length = (Py_ssize_t)job->output_length;
        PyObject *value = call->encoding == NULL
                              ? PyBytes_FromStringAndSize(plain, length)
                              : PyUnicode_Decode(plain, length, call->encoding, "strict");
        /* A text the encoding cannot decode: the single call raises it as it
           would. */
        if (value != NULL || !PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return value;
        PyErr_Clear();
    }
    return PyObject_CallFunctionObjArgs(call->single, item->given, NULL);
}

/* decrypt_many(ciphers: list, key: bytes, encoding: str | None, failed_as_none,
   single) -> list */
static PyObject *native_decrypt_many(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    (void)module;
    EXPECT_ARGUMENTS("decrypt_many", 5);
    if (!attached()) return NULL;
    struct bulk_call call = {.name = "decrypt_many",
                             .operation = decrypt_job,
                             .failed_as_none = is_true(args[3]),
                             .view = view_cipher_item,
                             .result = plain_result};
    if (bulk_arguments(args[1], args[2], args[4], &call) != 0) return NULL;
    return run_bulk_call(args[0], &call);
}

static PyMethodDef native_methods[] = {
    {"encrypt", (PyCFunction)(void (*)(void))native_encrypt, METH_FASTCALL, NULL},
    {"decrypt", (PyCFunction)(void (*)(void))native_decrypt, METH_FASTCALL, NULL},
    {"bind_decrypt", native_bind_decrypt, METH_O, NULL},
    {"compare", (PyCFunction)(void (*)(void))native_compare, METH_FASTCALL, NULL},
    {"attach", native_attach, METH_O, NULL},
    {"encrypt_many", (PyCFunction)(void (*)(void))native_encrypt_many, METH_FASTCALL, NULL},
    {"decrypt_many", (PyCFunction)(void (*)(void))native_decrypt_many, METH_FASTCALL, NULL},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef native_module = {PyModuleDef_HEAD_INIT,
                                           "korin_encrypt._native",
                                           "The text calls over korin_encrypt_safe.",
                                           0,
                                           native_methods,
                                           NULL,
                                           NULL,
                                           NULL,
                                           NULL};

PyMODINIT_FUNC PyInit__native(void) {
    /* The module is never unloaded: its key is made once for the process. */
    static int kept_key_made;
    if (!kept_key_made) {
        if (pthread_key_create(&kept_key, free_kept) != 0) return PyErr_NoMemory();
        kept_key_made = 1;
    }
    return PyModule_Create(&native_module);
}
