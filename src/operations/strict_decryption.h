/* Decryption of a cipher text that must be well-formed, as the SQL
   extensions' strict korin_decrypt does it: the check of
   format/cipher_text_check.h and decrypt() in one reading of the text.
   Internal to the core: callable from C, never exported from the shared
   library. Nothing here allocates. */
#ifndef KORIN_OPERATIONS_STRICT_DECRYPTION_H
#define KORIN_OPERATIONS_STRICT_DECRYPTION_H

#include <stddef.h>
#include <stdint.h>

#include "format/cipher_text_check.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Decrypts the `length` characters at `cipher` (no terminator needed; any
   white space around them already dropped) under the `key_length` bytes at
   `key` (no NUL among them) into `output` of KORIN_PLAIN_TEXT_SIZE(length)
   bytes.
   A text that is neither empty nor 6 + 2n hexadecimal digits is refused:
   the return value and `fault` (which may be NULL) are its first fault, as
   korin_check_cipher_text gives them, even where the key is also too short;
   *result is left as it is and `output` holds no text.
   Otherwise the return value is KORIN_CIPHER_TEXT_WELL_FORMED and *result
   the code decrypt() gives for the same text and key; on KORIN_OK, `output`
   holds the plain text with its NUL and *plain_length is its length.
   A well-formed text is read once: the decoder notes a character that is not
   a digit as it goes, and only then does the full check run. */
enum korin_cipher_text_fault_kind korin_decrypt_strict(const char *cipher, size_t length,
                                                       const char *key, size_t key_length,
                                                       char *output, size_t *plain_length,
                                                       int32_t *result,
                                                       struct korin_cipher_text_fault *fault);

#ifdef __cplusplus
}
#endif

#endif
