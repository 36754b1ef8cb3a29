// The eleven exported entry points. Each passes its first three arguments
// unchanged to its operation and hands back the result code in the form of
// its family. The operations are noexcept, so no exception can cross into
// the host.
#include <cstring>

#include "korin_encrypt.h"
#include "operations/operations.hpp"
#include "result_text.hpp"
#include "version.hpp"

namespace {

// Hands the code back twice, through `result` and as the return value, so a host can read either.
// `result` is written on success and failure alike and must point at a writable int32_t.
inline std::int32_t store(std::int32_t code, std::int32_t *result) KORIN_ENCRYPT_NOEXCEPT {
    *result = code;
    return code;
}

}  // namespace

extern "C" {

// The clock is read once per call, and its seconds seed the key offset and counter start. A clock
// of 0 with a 17-byte key, for instance, draws 38 % 16 = 6 as the offset and 7719 % 255 = 69 as
// the counter start.
int32_t KORIN_ENCRYPT_CALL encrypt(const char *plain, char *output, const char *key,
                                   int32_t *result) KORIN_ENCRYPT_NOEXCEPT {
    return store(korin::encrypt_text(plain, output, key, korin::clock_seconds()), result);
}

int32_t KORIN_ENCRYPT_CALL decrypt(const char *cipher, char *output, const char *key,
                                   int32_t *result) KORIN_ENCRYPT_NOEXCEPT {
    return store(korin::decrypt_text(cipher, output, key), result);
}

int32_t KORIN_ENCRYPT_CALL compare(const char *cipher, const char *plain, const char *key,
                                   int32_t *result) KORIN_ENCRYPT_NOEXCEPT {
    return store(korin::compare_text(cipher, plain, key), result);
}

int32_t KORIN_ENCRYPT_CALL encryptf(const char *input_path, const char *output_path,
                                    const char *key, int32_t *result) KORIN_ENCRYPT_NOEXCEPT {
    return store(korin::encrypt_file(input_path, output_path, key, korin::clock_seconds()), result);
}

// Needs no clock: the offset and counter start are read from the header of the cipher-text file. A
// wrong checksum shows only after the last block, when earlier blocks have already been written
// out.
int32_t KORIN_ENCRYPT_CALL decryptf(const char *input_path, const char *output_path,
                                    const char *key, int32_t *result) KORIN_ENCRYPT_NOEXCEPT {
    return store(korin::decrypt_file(input_path, output_path, key), result);
}

// Copies the terminator too, so `destination` must hold KORIN_VERSION_TEXT_SIZE bytes: 19
// characters and the NUL make 20.
void KORIN_ENCRYPT_CALL encrypt_version(char *destination) KORIN_ENCRYPT_NOEXCEPT {
    std::memcpy(destination, korin::version_text, sizeof korin::version_text);
}

// The text family returns nothing, so `result_text` is the one place the outcome appears. A code
// of -2 arrives as the characters "-2" and a NUL, three bytes in all.
void KORIN_ENCRYPT_TEXT_CALL pencrypt(const char *plain, char *output, const char *key,
                                      char *result_text) KORIN_ENCRYPT_NOEXCEPT {
    korin::write_result_text(korin::encrypt_text(plain, output, key, korin::clock_seconds()),
                             result_text);
}

void KORIN_ENCRYPT_TEXT_CALL pdecrypt(const char *cipher, char *output, const char *key,
                                      char *result_text) KORIN_ENCRYPT_NOEXCEPT {
    korin::write_result_text(korin::decrypt_text(cipher, output, key), result_text);
}

void KORIN_ENCRYPT_TEXT_CALL pcompare(const char *cipher, const char *plain, const char *key,
                                      char *result_text) KORIN_ENCRYPT_NOEXCEPT {
    korin::write_result_text(korin::compare_text(cipher, plain, key), result_text);
}

void KORIN_ENCRYPT_TEXT_CALL pencryptf(const char *input_path, const char *output_path,
                                       const char *key, char *result_text) KORIN_ENCRYPT_NOEXCEPT {
    korin::write_result_text(
        korin::encrypt_file(input_path, output_path, key, korin::clock_seconds()), result_text);
}

void KORIN_ENCRYPT_TEXT_CALL pdecryptf(const char *input_path, const char *output_path,
                                       const char *key, char *result_text) KORIN_ENCRYPT_NOEXCEPT {
    korin::write_result_text(korin::decrypt_file(input_path, output_path, key), result_text);
}

}  // extern "C"
