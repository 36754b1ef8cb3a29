/*
 * korin_encrypt: protect short texts and whole files under a caller-supplied key.
 *
 * The cipher-text format is a fixed legacy format kept for compatibility with
 * stored data. It is an obfuscation, not modern cryptography.
 *
 * Every operation comes in two families with the same first three arguments:
 *   - the integer family returns the result code and also stores it through
 *     its fourth argument;
 *   - the text family (names beginning with "p") returns nothing and writes
 *     the result code as a NUL-terminated text ("0", "-1" ... "-6") into its
 *     fourth argument, which must hold 3 bytes. On success it writes exactly
 *     the two bytes "0" and NUL.
 *
 * Strings are NUL-terminated byte strings; keys must be at least 5 bytes long.
 * Output buffers are owned and sized by the caller and must not overlap any
 * input argument. No pointer argument may be NULL.
 */
#ifndef KORIN_ENCRYPT_H
#define KORIN_ENCRYPT_H

#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(KORIN_ENCRYPT_BUILDING)
#define KORIN_ENCRYPT_API /* exports come from the module-definition file */
#else
#define KORIN_ENCRYPT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(KORIN_ENCRYPT_BUILDING)
#define KORIN_ENCRYPT_API __attribute__((visibility("default")))
#else
#define KORIN_ENCRYPT_API
#endif

/* Calling conventions: on 32-bit x86 Windows the text family is __stdcall
   (the callee removes its arguments), the rest is __cdecl. Elsewhere there is
   one convention and both macros are empty. */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define KORIN_ENCRYPT_CALL __cdecl
#define KORIN_ENCRYPT_TEXT_CALL __stdcall
#else
#define KORIN_ENCRYPT_CALL
#define KORIN_ENCRYPT_TEXT_CALL
#endif

/* Result codes. A value's meaning depends on the operation, so some values
   carry more than one name. Every operation returns KORIN_OK on success. */
#define KORIN_OK 0
/* encrypt, pencrypt */
#define KORIN_ENCRYPT_KEY_TOO_SHORT (-3)
#define KORIN_ENCRYPT_PLAIN_EMPTY (-4)
/* decrypt, pdecrypt, and compare, pcompare */
#define KORIN_DECRYPT_KEY_TOO_SHORT (-1)
#define KORIN_DECRYPT_CIPHER_EMPTY (-2)
#define KORIN_DECRYPT_CHECKSUM_MISMATCH (-6)
/* compare, pcompare */
#define KORIN_COMPARE_DIFFERENT (-5)
/* encryptf, pencryptf, decryptf, pdecryptf */
#define KORIN_FILE_INPUT_FAILED (-1)
#define KORIN_FILE_OUTPUT_FAILED (-2)
#define KORIN_FILE_KEY_TOO_SHORT (-3)
#define KORIN_FILE_CHECKSUM_MISMATCH (-6) /* decryptf, pdecryptf only */

/* Sizes. */
#define KORIN_MIN_KEY_LENGTH 5 /* bytes a key must hold, terminator not counted */
/* Bytes the output of encrypt needs for a plain text of n bytes. */
#define KORIN_CIPHER_TEXT_SIZE(n) (6 + 2 * (n) + 1)
/* Bytes the output of decrypt needs for a cipher text of L characters. */
#define KORIN_PLAIN_TEXT_SIZE(L) ((L) < 7 ? 1 : ((L)-5) / 2 + 1)
#define KORIN_RESULT_TEXT_SIZE 3   /* bytes a result-text buffer must hold */
#define KORIN_VERSION_TEXT_SIZE 20 /* bytes encrypt_version writes */

/* None of the functions throws; C++ callers may rely on it. */
#if defined(__cplusplus)
#define KORIN_ENCRYPT_NOEXCEPT noexcept
#else
#define KORIN_ENCRYPT_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Encrypts the text `plain` (n bytes, n >= 1) under `key` into `output`, which
   must hold KORIN_CIPHER_TEXT_SIZE(n) = 6 + 2n + 1 bytes: 6 + 2n lowercase
   hexadecimal digits and a NUL.
   Results: 0 done; -3 key shorter than 5 bytes; -4 plain text empty.
   On failure `output` is untouched. */
KORIN_ENCRYPT_API int32_t KORIN_ENCRYPT_CALL encrypt(const char *plain, char *output,
                                                     const char *key,
                                                     int32_t *result) KORIN_ENCRYPT_NOEXCEPT;

/* Decrypts the cipher text `cipher` (L characters) under `key` into `output`,
   which must hold KORIN_PLAIN_TEXT_SIZE(L) bytes: ceil((L - 6) / 2) + 1 when
   L >= 7, and 1 byte otherwise. Decoded zero bytes are left out of the text.
   Results: 0 done, checksum verified; -1 key shorter than 5 bytes; -2 cipher
   text empty (for -1 and -2 `output` is untouched); -6 checksum mismatch
   (wrong key or damaged cipher text; `output` is emptied, all of its
   KORIN_PLAIN_TEXT_SIZE(L) bytes zero, so that nothing decoded stays). */
KORIN_ENCRYPT_API int32_t KORIN_ENCRYPT_CALL decrypt(const char *cipher, char *output,
                                                     const char *key,
                                                     int32_t *result) KORIN_ENCRYPT_NOEXCEPT;

/* Compares the text held by `cipher` with `plain`, ignoring the case of ASCII
   letters, without handing out the decrypted text. No length limit.
   Results: 0 texts equal; -1 key shorter than 5 bytes; -2 cipher text empty;
   -5 texts differ; -6 checksum mismatch (wrong key or damaged cipher text). */
KORIN_ENCRYPT_API int32_t KORIN_ENCRYPT_CALL compare(const char *cipher, const char *plain,
                                                     const char *key,
                                                     int32_t *result) KORIN_ENCRYPT_NOEXCEPT;

/* Encrypts the file `input_path` (n bytes, any content) into the cipher-text
   file `output_path` (exactly 6 + 2n characters, created or emptied). Into a
   regular file the input is read once, so it may also be a pipe or FIFO, and
   the cipher text holds exactly the bytes read, even if the input changes
   meanwhile. Into a pipe, FIFO or device the checksum has to go first, so the
   input is read twice and must be a file that can be read again.
   Results: 0 done; -1 input cannot be opened or read, or, into a pipe, FIFO
   or device, cannot be read a second time (refused before anything is read)
   or changed between the two reads; -2 output cannot be opened or written,
   or is the input file itself; -3 key shorter than 5 bytes. When the input
   or output cannot be opened, or is the same file, nothing is changed; after
   any other failure a regular output file is left empty, and a pipe, FIFO or
   device is only closed. */
KORIN_ENCRYPT_API int32_t KORIN_ENCRYPT_CALL encryptf(const char *input_path,
                                                      const char *output_path, const char *key,
                                                      int32_t *result) KORIN_ENCRYPT_NOEXCEPT;

/* Decrypts the cipher-text file `input_path` into `output_path` (created or
   emptied), one output byte per data field, zero bytes included. The input
   is read once; either file may be a pipe or FIFO.
   Results: 0 done, checksum verified; -1 input cannot be opened or read;
   -2 output cannot be opened or written, or is the input file itself;
   -3 key shorter than 5 bytes; -6 checksum mismatch or a file shorter than
   its 6-character header. When the input or output cannot be opened, or is
   the same file, nothing is changed; after any other failure a regular
   output file is left empty, and a pipe, FIFO or device is only closed
   (what it was sent cannot be taken back). */
KORIN_ENCRYPT_API int32_t KORIN_ENCRYPT_CALL decryptf(const char *input_path,
                                                      const char *output_path, const char *key,
                                                      int32_t *result) KORIN_ENCRYPT_NOEXCEPT;

/* Copies the version text "1.05 22/08/2000 PQT" with its NUL (20 bytes) to
   `destination`, which must hold 20 bytes. */
KORIN_ENCRYPT_API void KORIN_ENCRYPT_CALL encrypt_version(char *destination) KORIN_ENCRYPT_NOEXCEPT;

/* Text family: as the functions above without the "p", with the result code
   written as text into `result_text` (3 bytes). */
KORIN_ENCRYPT_API void KORIN_ENCRYPT_TEXT_CALL pencrypt(const char *plain, char *output,
                                                        const char *key,
                                                        char *result_text) KORIN_ENCRYPT_NOEXCEPT;
KORIN_ENCRYPT_API void KORIN_ENCRYPT_TEXT_CALL pdecrypt(const char *cipher, char *output,
                                                        const char *key,
                                                        char *result_text) KORIN_ENCRYPT_NOEXCEPT;
KORIN_ENCRYPT_API void KORIN_ENCRYPT_TEXT_CALL pcompare(const char *cipher, const char *plain,
                                                        const char *key,
                                                        char *result_text) KORIN_ENCRYPT_NOEXCEPT;
KORIN_ENCRYPT_API void KORIN_ENCRYPT_TEXT_CALL pencryptf(const char *input_path,
                                                         const char *output_path, const char *key,
                                                         char *result_text) KORIN_ENCRYPT_NOEXCEPT;
KORIN_ENCRYPT_API void KORIN_ENCRYPT_TEXT_CALL pdecryptf(const char *input_path,
                                                         const char *output_path, const char *key,
                                                         char *result_text) KORIN_ENCRYPT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KORIN_ENCRYPT_H */
