/* A program built as an MSVC toolchain builds one (clang in MSVC mode, its
   linker lld-link), linked against the MSVC import libraries of
   korin_encrypt.dll and korin_encrypt_safe.dll and nothing else: no C
   runtime, its own entry point, ExitProcess from kernel32. It imports every
   export of both DLLs, so the loader resolves each import name the libraries
   give, and calls each with the convention it is declared with.

   The cipher text of an encryption depends on the clock's seconds, so the
   program answers each DLL's clock import itself with the seconds of a
   pinned vector of the tests: encrypt and pencrypt must then write exactly
   that vector. Compiled with KORIN_CONSUMER_HEADERS it takes the public
   headers' declarations (__declspec(dllimport)); without, it declares the
   eleven functions itself, as the README shows, and takes
   korin_encrypt_safe.h without dllimport. Exits 0 when every check passed. */
#include <stddef.h>
#include <stdint.h>

#if defined(KORIN_CONSUMER_HEADERS)
#include "korin_encrypt.h"
#include "korin_encrypt_safe.h"
#else
#define KORIN_ENCRYPT_SAFE_STATIC /* plain declarations: calls go through the thunks */
#include "korin_encrypt_safe.h"

int32_t __cdecl encrypt(const char *plain, char *output, const char *key, int32_t *result);
int32_t __cdecl decrypt(const char *cipher, char *output, const char *key, int32_t *result);
int32_t __cdecl compare(const char *cipher, const char *plain, const char *key, int32_t *result);
int32_t __cdecl encryptf(const char *input_path, const char *output_path, const char *key,
                         int32_t *result);
int32_t __cdecl decryptf(const char *input_path, const char *output_path, const char *key,
                         int32_t *result);
void __cdecl encrypt_version(char *destination);
void __stdcall pencrypt(const char *plain, char *output, const char *key, char *result_text);
void __stdcall pdecrypt(const char *cipher, char *output, const char *key, char *result_text);
void __stdcall pcompare(const char *cipher, const char *plain, const char *key, char *result_text);
void __stdcall pencryptf(const char *input_path, const char *output_path, const char *key,
                         char *result_text);
void __stdcall pdecryptf(const char *input_path, const char *output_path, const char *key,
                         char *result_text);
#endif

/* kernel32, through the import library made from msvc_consumer_kernel32.def. */
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) void *__stdcall GetModuleHandleA(const char *name);
__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall VirtualProtect(void *address, size_t size,
                                                   unsigned long protection,
                                                   unsigned long *previous);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *bytes, unsigned long size,
                                              unsigned long *written, void *overlapped);

/* The pinned vector of tests/cipher/text_encryption_test.cpp. */
static const char plain[] = "Hello, World!";
static const char key[] = "secret key";
static const char vector[] = "690407b5e296e2e0b2a1cbe2f5e3eb55";
enum { vector_seconds = 1700000000 };

static int failures = 0;

static size_t length_of(const char *text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

static int same_text(const char *a, const char *b) {
    size_t i = 0;
    while (a[i] != '\0' && a[i] == b[i]) ++i;
    return a[i] == b[i];
}

static void say(const char *text) {
    unsigned long written = 0;
    WriteFile(GetStdHandle((unsigned long)-11), text, (unsigned long)length_of(text), &written,
              NULL);
}

static void check(int condition, const char *what) {
    if (condition) return;
    say("failed: ");
    say(what);
    say("\r\n");
    ++failures;
}

/* The C runtime's time() and _time64(), as the DLLs import them. */
static intptr_t __cdecl pinned_time(intptr_t *stored) {
    if (stored != NULL) *stored = vector_seconds;
    return vector_seconds;
}

/* The PE headers, as far as the import directory. */
static uint32_t read32(const unsigned char *at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

/* Points the clock imports (time, _time32, _time64 of msvcrt) of the
   loaded `dll` at pinned_time; returns how many there were. */
static int pin_clock(const char *dll) {
    unsigned char *base = (unsigned char *)GetModuleHandleA(dll);
    if (base == NULL) return 0;
    const unsigned char *nt = base + read32(base + 0x3c);
    const unsigned char *optional = nt + 4 + 20;
    const int pe32_plus = optional[0] == 0x0b && optional[1] == 0x02;
    const unsigned char *directories = optional + (pe32_plus ? 112 : 96);
    const uint32_t imports = read32(directories + 8); /* entry 1: the import directory */
    int pinned = 0;
    for (const unsigned char *descriptor = base + imports; read32(descriptor + 12) != 0;
         descriptor += 20) {
        const uintptr_t *names = (const uintptr_t *)(base + read32(descriptor));
        uintptr_t *addresses = (uintptr_t *)(base + read32(descriptor + 16));
        for (size_t i = 0; names[i] != 0; ++i) {
            if (names[i] >> (8 * sizeof(uintptr_t) - 1)) continue; /* by ordinal */
            const char *name = (const char *)(base + names[i] + 2);
            if (!same_text(name, "time") && !same_text(name, "_time32") &&
                !same_text(name, "_time64")) {
                continue;
            }
            unsigned long previous = 0;
            if (!VirtualProtect(&addresses[i], sizeof addresses[i], 0x04 /* read-write */,
                                &previous)) {
                return 0;
            }
            addresses[i] = (uintptr_t)&pinned_time;
            VirtualProtect(&addresses[i], sizeof addresses[i], previous, &previous);
            ++pinned;
        }
    }
    return pinned;
}

static void korin_encrypt_functions(void) {
    char cipher[sizeof vector], back[sizeof plain], version[20], result_text[3];
    int32_t code = 99;

    check(encrypt(plain, cipher, key, &code) == 0 && code == 0, "encrypt returns 0");
    check(same_text(cipher, vector), "encrypt writes the pinned vector");
    pencrypt(plain, cipher, key, result_text);
    check(same_text(result_text, "0") && same_text(cipher, vector),
          "pencrypt writes the pinned vector");

    check(decrypt(vector, back, key, &code) == 0 && same_text(back, plain), "decrypt");
    result_text[0] = 'x';
    pdecrypt(vector, back, key, result_text);
    check(same_text(result_text, "0") && same_text(back, plain), "pdecrypt");
    check(compare(vector, "HELLO, WORLD!", key, &code) == 0, "compare");
    pcompare(vector, "Hello, World?", key, result_text);
    check(same_text(result_text, "-5"), "pcompare of another text");
    pdecrypt(vector, back, "four", result_text);
    check(same_text(result_text, "-1"), "pdecrypt with a short key");

    /* A missing input: -1, and no file is made. */
    check(encryptf("C:\\no such folder\\in.txt", "C:\\no such folder\\out", key, &code) == -1,
          "encryptf of a missing input");
    check(decryptf("C:\\no such folder\\in", "C:\\no such folder\\out", key, &code) == -1,
          "decryptf of a missing input");
    pencryptf("C:\\no such folder\\in.txt", "C:\\no such folder\\out", key, result_text);
    check(same_text(result_text, "-1"), "pencryptf of a missing input");
    pdecryptf("C:\\no such folder\\in", "C:\\no such folder\\out", key, result_text);
    check(same_text(result_text, "-1"), "pdecryptf of a missing input");

    encrypt_version(version);
    check(same_text(version, "1.05 22/08/2000 PQT"), "encrypt_version");
}

static void korin_encrypt_safe_functions(void) {
    char cipher[sizeof vector], back[sizeof plain], reason[96], message[512];
    size_t length = 0;
    int system_error = -1;
    const size_t key_length = sizeof key - 1, plain_length = sizeof plain - 1;

    check(korin_safe_encrypt(plain, plain_length, key, key_length, cipher, sizeof cipher,
                             &length) == 0 &&
              length == sizeof vector - 1 && same_text(cipher, vector),
          "korin_safe_encrypt writes the pinned vector");
    check(korin_safe_decrypt(vector, sizeof vector - 1, key, key_length, 0, back, sizeof back,
                             &length, reason, sizeof reason) == 0 &&
              length == plain_length && same_text(back, plain),
          "korin_safe_decrypt");
    check(korin_safe_compare(vector, sizeof vector - 1, "hello, world!", plain_length, key,
                             key_length, 0, reason, sizeof reason) == 0,
          "korin_safe_compare");
    check(korin_safe_check_cipher_text("69040z", 6, reason, sizeof reason) == 102 &&
              reason[0] != '\0',
          "korin_safe_check_cipher_text of a text that is not one");
    const char *name = korin_safe_operation_name(1);
    check(name != NULL && same_text(name, "decrypt"), "korin_safe_operation_name");
    check(korin_safe_result_message(0, 0) != NULL, "korin_safe_result_message");
    const char *version = korin_safe_version();
    check(version != NULL && same_text(version, "1.0.0"), "korin_safe_version");
    static const char missing[] = "C:/no such folder/in", output[] = "C:/no such folder/out";
    check(korin_safe_encrypt_file(missing, sizeof missing - 1, output, sizeof output - 1, key,
                                  key_length, 0, &system_error, message, sizeof message) == -1 &&
              message[0] != '\0',
          "korin_safe_encrypt_file of a missing input");
    check(korin_safe_decrypt_file(missing, sizeof missing - 1, output, sizeof output - 1, key,
                                  key_length, 0, &system_error, message, sizeof message) == -1,
          "korin_safe_decrypt_file of a missing input");
}

void __cdecl consumer_main(void) {
    check(pin_clock("korin_encrypt.dll") > 0, "korin_encrypt.dll imports a clock");
    check(pin_clock("korin_encrypt_safe.dll") > 0, "korin_encrypt_safe.dll imports a clock");
    korin_encrypt_functions();
    korin_encrypt_safe_functions();
    if (failures == 0) say("all checks passed\r\n");
    ExitProcess(failures == 0 ? 0 : 1);
}
