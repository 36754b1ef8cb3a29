/* Whether a text or file is a well-formed cipher text (six header digits,
   then two hexadecimal digits per byte, nothing else), and its first fault
   if not, in the words the program and the SQL extensions show. Internal to
   the core: callable from C (the extensions) and C++ (the program), never
   exported from the shared library. Nothing here allocates. */
#ifndef KORIN_FORMAT_CIPHER_TEXT_CHECK_H
#define KORIN_FORMAT_CIPHER_TEXT_CHECK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The header's characters: a cipher text of no data. */
#define KORIN_CIPHER_TEXT_HEADER_DIGITS 6

/* Room for any reason korin_describe_cipher_text_fault writes, with its NUL. */
#define KORIN_CIPHER_TEXT_REASON_SIZE 96

enum korin_cipher_text_fault_kind {
    KORIN_CIPHER_TEXT_WELL_FORMED = 0,
    KORIN_CIPHER_TEXT_NOT_HEXADECIMAL,
    KORIN_CIPHER_TEXT_TRAILING_LINE_END, /* one "\n" or "\r\n" at the very end */
    KORIN_CIPHER_TEXT_SHORTER_THAN_HEADER,
    KORIN_CIPHER_TEXT_ODD_LENGTH
};

struct korin_cipher_text_fault {
    enum korin_cipher_text_fault_kind kind;
    uint64_t position; /* of the character that is not a digit, from 1 */
    unsigned char character;
};

/* The state of a check that reads a cipher text in pieces. */
struct korin_cipher_text_check {
    uint64_t length;
    uint64_t first_other; /* position of the first character that is not a digit, or 0 */
    unsigned char other_character;
    unsigned char tail_length; /* what follows that character, up to two of them */
    unsigned char tail[2];
    char header[KORIN_CIPHER_TEXT_HEADER_DIGITS];
};

void korin_cipher_text_check_init(struct korin_cipher_text_check *check);
void korin_cipher_text_check_add(struct korin_cipher_text_check *check, const char *piece,
                                 size_t length);
/* The first fault of all that was added; the kind is also returned. */
enum korin_cipher_text_fault_kind korin_cipher_text_check_fault(
    const struct korin_cipher_text_check *check, struct korin_cipher_text_fault *fault);
/* A header field (0 checksum, 1 key offset, 2 counter start) as its digits
   read; valid when the check found no fault. */
unsigned korin_cipher_text_check_header_field(const struct korin_cipher_text_check *check,
                                              int index);

/* The check of a whole text at once: the same fault as adding it in pieces.
   `fault` may be NULL where only the kind matters. */
enum korin_cipher_text_fault_kind korin_check_cipher_text(const char *text, size_t length,
                                                          struct korin_cipher_text_fault *fault);

/* The part of `text` without surrounding " \t\r\n\v\f", as a copy-paste
   brings them: it starts at *start and has *trimmed_length bytes (0 for an
   all-white text). */
void korin_trim_white_space(const char *text, size_t length, size_t *start, size_t *trimmed_length);

/* Writes the reason, "it is shorter than six characters", "character 7 ('z')
   is not a hexadecimal digit", "character 3 (byte 0x0a) ...", and so on, to
   `buffer` of `size` bytes, cut and NUL-terminated where it is too small;
   `file` words a trailing line end for a file. Returns the reason's length. */
size_t korin_describe_cipher_text_fault(const struct korin_cipher_text_fault *fault, int file,
                                        char *buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
