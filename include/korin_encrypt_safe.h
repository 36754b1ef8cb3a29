/*
 * korin_encrypt_safe: what every host of korin_encrypt needs around its
 * eleven entry points, written once: file encryption and decryption by path
 * that never writes into a file someone else planted and never leaves a
 * partial output, the cipher-text check with its reason, strict and lenient
 * decryption of texts of known length, and the result messages.
 *
 * A library of its own beside korin_encrypt, whose exports, ordinals and
 * behaviour it leaves as they are; it carries the same operations inside it,
 * so a host loads this one library for all of it. Every function here is
 * __cdecl, thread-safe and never throws. Texts, keys and paths are byte
 * strings with a length, so a NUL byte among them is seen and refused
 * instead of cutting them short; paths are UTF-8 on every platform.
 */
#ifndef KORIN_ENCRYPT_SAFE_H
#define KORIN_ENCRYPT_SAFE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(KORIN_ENCRYPT_SAFE_BUILDING)
#define KORIN_SAFE_API /* exports come from the module-definition file */
#elif defined(KORIN_ENCRYPT_SAFE_STATIC)
#define KORIN_SAFE_API
#else
#define KORIN_SAFE_API __declspec(dllimport)
#endif
#define KORIN_SAFE_CALL __cdecl
#else
#if defined(__GNUC__) && defined(KORIN_ENCRYPT_SAFE_BUILDING)
#define KORIN_SAFE_API __attribute__((visibility("default")))
#else
#define KORIN_SAFE_API
#endif
#define KORIN_SAFE_CALL
#endif

#if defined(__cplusplus)
#define KORIN_SAFE_NOEXCEPT noexcept
extern "C" {
#else
#define KORIN_SAFE_NOEXCEPT
#endif

/* This interface's version, "1.0.0"; the major number changes only when a
   function here changes incompatibly. */
#define KORIN_SAFE_VERSION_MAJOR 1
KORIN_SAFE_API const char *KORIN_SAFE_CALL korin_safe_version(void) KORIN_SAFE_NOEXCEPT;

/* Results. Every function returns korin_encrypt's own code for what that
   library decides (0 done, -1 ... -6, by operation as in korin_encrypt.h),
   or one of these for an argument refused before it gets there. */
#define KORIN_SAFE_HOLDS_NUL 100         /* key, plain text or cipher text holds a NUL byte */
#define KORIN_SAFE_PATH_HOLDS_NUL 101    /* a path holds a NUL byte */
#define KORIN_SAFE_NOT_A_CIPHER_TEXT 102 /* strict: not 6 + 2n hexadecimal digits */

/* The operations, for the messages. */
#define KORIN_SAFE_ENCRYPT 0
#define KORIN_SAFE_DECRYPT 1
#define KORIN_SAFE_COMPARE 2
#define KORIN_SAFE_ENCRYPT_FILE 3
#define KORIN_SAFE_DECRYPT_FILE 4

/* What `operation` means by `code`: "done" for 0, "checksum mismatch: wrong
   key or damaged cipher text", ...; NULL for a code the operation never
   gives. The text is static. */
KORIN_SAFE_API const char *KORIN_SAFE_CALL korin_safe_result_message(int operation, int32_t code)
    KORIN_SAFE_NOEXCEPT;
/* "encrypt", "decrypt", "compare", "encrypt_file", "decrypt_file"; NULL for
   any other number. */
KORIN_SAFE_API const char *KORIN_SAFE_CALL korin_safe_operation_name(int operation)
    KORIN_SAFE_NOEXCEPT;

/* Room for any reason or message written here, with its NUL; a smaller
   buffer receives the start of it, NUL-terminated. */
#define KORIN_SAFE_REASON_SIZE 96
#define KORIN_SAFE_MESSAGE_SIZE 512

/* ---- Texts ---------------------------------------------------------------
   The white space a copy-paste brings (" \t\r\n\v\f") around a cipher text is
   dropped first. Then a strict call refuses, with KORIN_SAFE_NOT_A_CIPHER_TEXT
   and its reason, a text that is neither empty nor six header digits and two
   hexadecimal digits per byte, a NUL byte among them being a character that
   is not a digit; a lenient call (KORIN_SAFE_LENIENT) gives the text to the
   library as it is, which decodes it by its field rules, and refuses a NUL
   byte with KORIN_SAFE_HOLDS_NUL. A key holding a NUL byte is refused with
   KORIN_SAFE_HOLDS_NUL in both. `reason` (NULL or of `reason_size` bytes)
   receives why a text is not a cipher text, e.g. "character 7 ('z') is not a
   hexadecimal digit", and "" otherwise. */
#define KORIN_SAFE_LENIENT 1u

/* Whether the `length` bytes at `text` are a cipher text (white space around
   them aside): 0, or KORIN_SAFE_NOT_A_CIPHER_TEXT with the reason (an empty
   text is none either: "it is shorter than six characters"). */
KORIN_SAFE_API int32_t KORIN_SAFE_CALL korin_safe_check_cipher_text(
    const char *text, size_t length, char *reason, size_t reason_size) KORIN_SAFE_NOEXCEPT;

/* Bytes `output` of korin_safe_encrypt and korin_safe_decrypt must hold
   (with a NUL after the text) for a text of n bytes, a cipher text of L. */
#define KORIN_SAFE_CIPHER_TEXT_SIZE(n) (6 + 2 * (size_t)(n) + 1)
#define KORIN_SAFE_PLAIN_TEXT_SIZE(L) ((size_t)(L) < 7 ? (size_t)1 : ((size_t)(L)-5) / 2 + 1)

/* encrypt: the cipher text of `plain` into `output` of `output_size` bytes
   (at least KORIN_SAFE_CIPHER_TEXT_SIZE(plain_length)), NUL-terminated.
   0; -3 key too short; -4 plain text empty; KORIN_SAFE_HOLDS_NUL; and
   KORIN_SAFE_OUTPUT_TOO_SMALL for an `output_size` below that, as for
   korin_safe_decrypt. `cipher_length` (may be NULL) receives 6 + 2n. */
#define KORIN_SAFE_OUTPUT_TOO_SMALL 103
KORIN_SAFE_API int32_t KORIN_SAFE_CALL
korin_safe_encrypt(const char *plain, size_t plain_length, const char *key, size_t key_length,
                   char *output, size_t output_size, size_t *cipher_length) KORIN_SAFE_NOEXCEPT;

/* decrypt: the plain text into `output` of `output_size` bytes (at least
   KORIN_SAFE_PLAIN_TEXT_SIZE of the trimmed length), NUL-terminated, its
   length in *plain_length. Bytes that decode to zero are not part of it. On
   any failure `output` holds no text. */
KORIN_SAFE_API int32_t KORIN_SAFE_CALL korin_safe_decrypt(const char *cipher, size_t cipher_length,
                                                          const char *key, size_t key_length,
                                                          unsigned flags, char *output,
                                                          size_t output_size, size_t *plain_length,
                                                          char *reason,
                                                          size_t reason_size) KORIN_SAFE_NOEXCEPT;

/* compare: 0 when `cipher` holds `plain`, ignoring the case of ASCII letters;
   -5 when it holds another text; else the failure, as for decrypt. A NUL in
   `plain` is refused with KORIN_SAFE_HOLDS_NUL. */
KORIN_SAFE_API int32_t KORIN_SAFE_CALL korin_safe_compare(const char *cipher, size_t cipher_length,
                                                          const char *plain, size_t plain_length,
                                                          const char *key, size_t key_length,
                                                          unsigned flags, char *reason,
                                                          size_t reason_size) KORIN_SAFE_NOEXCEPT;

/* ---- Files ---------------------------------------------------------------
   korin_safe_encrypt_file and korin_safe_decrypt_file do what encryptf and
   decryptf do, with the output written safely:
   - A regular output (or a new one) is written into a file of no name in its
     folder, or, where the file system has none, into an exclusive new file
     of a fresh hidden name that stays open and is never opened by name
     again; it takes the output's name only when complete and flushed to the
     disk, so a failure leaves an existing output as it was and nothing
     beside it.
   - An output that is a FIFO or device is written directly.
   - Another user's file, FIFO or link in a sticky folder that anyone can
     write to (a name planted there) is never opened; links are followed one
     at a time so that this holds at every step, the caller's own links too.
   - The caller's own file keeps its permissions (never a set-id or sticky
     bit); root replacing a user's file gives it back to that user; a new
     cipher text gets 0666 less the umask, a new plain text 0600.
   - A file with other hard links is refused unless KORIN_SAFE_FORCE is
     given; an output that is the input file is refused.
   On Windows paths become UTF-16 for the wide API, and an existing output is
   replaced by a move of the finished file over it, retried for a short time
   while another program holds it open.
   Results: 0, or the code of encryptf/decryptf (-1 input, -2 output, -3 key,
   -6 checksum), KORIN_SAFE_HOLDS_NUL (key), KORIN_SAFE_PATH_HOLDS_NUL.
   *system_error (may be NULL) receives the system's error number (errno;
   GetLastError() on Windows) where the system refused something, else 0.
   `message` (NULL or of `message_size` bytes) receives what happened, e.g.
   "cannot write the output 'a.txt': Permission denied; 'a.txt' is
   unchanged", or after success a note for the user ("" if none). */
#define KORIN_SAFE_FORCE 1u         /* replace a file that has other hard links */
#define KORIN_SAFE_KEEP_EXISTING 2u /* refuse any existing output */

KORIN_SAFE_API int32_t KORIN_SAFE_CALL korin_safe_encrypt_file(
    const char *input_path, size_t input_path_length, const char *output_path,
    size_t output_path_length, const char *key, size_t key_length, unsigned flags,
    int *system_error, char *message, size_t message_size) KORIN_SAFE_NOEXCEPT;
KORIN_SAFE_API int32_t KORIN_SAFE_CALL korin_safe_decrypt_file(
    const char *input_path, size_t input_path_length, const char *output_path,
    size_t output_path_length, const char *key, size_t key_length, unsigned flags,
    int *system_error, char *message, size_t message_size) KORIN_SAFE_NOEXCEPT;

#if defined(__cplusplus)
}
#endif

#endif
