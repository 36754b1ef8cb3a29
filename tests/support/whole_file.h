/* Whole files for the test programs written in C. */
#ifndef KORIN_TEST_WHOLE_FILE_H
#define KORIN_TEST_WHOLE_FILE_H

#include <stdio.h>
#include <stdlib.h>

/* Writes `size` bytes of `content` to a file created or emptied at `path`;
   0 on any failure. */
static inline int write_whole_file(const char *path, const void *content, size_t size) {
    FILE *file = fopen(path, "wb");
    int written;
    if (file == NULL) return 0;
    written = fwrite(content, 1, size, file) == size;
    return fclose(file) == 0 && written;
}

/* The whole file in a fresh buffer that the caller frees, with a NUL after
   its `*size` bytes; NULL when it cannot be read. */
static inline char *read_whole_file(const char *path, size_t *size) {
    FILE *file = fopen(path, "rb");
    size_t capacity = 256, used = 0, got;
    char *content;
    if (file == NULL) return NULL;
    content = (char *)malloc(capacity + 1);
    while (content != NULL && (got = fread(content + used, 1, capacity - used, file)) > 0) {
        used += got;
        if (used == capacity) {
            char *larger = (char *)realloc(content, 2 * capacity + 1);
            if (larger == NULL) free(content);
            content = larger;
            capacity *= 2;
        }
    }
    if (ferror(file) && content != NULL) {
        free(content);
        content = NULL;
    }
    fclose(file);
    if (content != NULL) content[used] = '\0';
    *size = used;
    return content;
}

#endif
