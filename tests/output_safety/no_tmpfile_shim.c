/* Preloaded into a process, makes every open with O_TMPFILE fail with
   EOPNOTSUPP, as on file systems without unnamed files (NFS, FUSE, some
   overlays), so that the named fallback of the safe outputs is what runs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <sys/types.h>

typedef int (*open_function)(const char *, int, ...);
typedef int (*openat_function)(int, const char *, int, ...);

static int refused(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

/* The next definition of `name`, as a function pointer (ISO C has no cast
   from dlsym's object pointer). */
static void next_definition(const char *name, void *function, size_t size) {
    void *symbol = dlsym(RTLD_NEXT, name);
    memcpy(function, &symbol, size);
}

#define MODE_ARGUMENT(flags, mode)                                   \
    do {                                                             \
        if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) { \
            va_list arguments;                                       \
            va_start(arguments, flags);                              \
            mode = va_arg(arguments, mode_t);                        \
            va_end(arguments);                                       \
        }                                                            \
    } while (0)

#define OPEN_SHIM(name)                             \
    int name(const char *path, int flags, ...) {    \
        mode_t mode = 0;                            \
        MODE_ARGUMENT(flags, mode);                 \
        if (refused(flags)) {                       \
            errno = EOPNOTSUPP;                     \
            return -1;                              \
        }                                           \
        open_function next;                         \
        next_definition(#name, &next, sizeof next); \
        return next(path, flags, mode);             \
    }

#define OPENAT_SHIM(name)                                    \
    int name(int folder, const char *path, int flags, ...) { \
        mode_t mode = 0;                                     \
        MODE_ARGUMENT(flags, mode);                          \
        if (refused(flags)) {                                \
            errno = EOPNOTSUPP;                              \
            return -1;                                       \
        }                                                    \
        openat_function next;                                \
        next_definition(#name, &next, sizeof next);          \
        return next(folder, path, flags, mode);              \
    }

OPEN_SHIM(open)
OPEN_SHIM(open64)
OPENAT_SHIM(openat)
OPENAT_SHIM(openat64)
