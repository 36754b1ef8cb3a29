/* korin_encrypt.dll as an old Delphi or Visual Basic host uses it: every
   function found by ordinal alone, every output buffer allocated at exactly
   the size the header documents and ending where a no-access page begins
   (as do the inputs, terminator included), so that a byte written or read
   past either end faults; fixed-length String * 255 buffers filled with
   spaces, of which only the documented bytes may change; and file paths in
   the ANSI code page naming files whose names are not ASCII; and an output
   another program holds open.

   A fault inside the library is reported with the call and the buffer it
   hit. With the argument --overrun-control the program writes one byte past
   a guarded buffer itself, to show that the guard reports it. */
#include <windows.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "dll_exports.h"
#include "korin_encrypt.h"

/* ---- Buffers that end at a no-access page ---- */

enum { canary = 0xa5, max_live_buffers = 8 };

struct guarded {
    const char *what;
    char *bytes; /* `size` bytes, the last one just below the guard page */
    size_t size;
    char *region; /* from VirtualAlloc; the bytes before `bytes` hold the canary */
    char *guard;
};

static struct guarded *live[max_live_buffers];
static const char *current_call = "(no call)";

/* The buffer whose guard page holds `address`, if any. */
static const struct guarded *buffer_guarded_at(uintptr_t address) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    for (int i = 0; i < max_live_buffers; ++i) {
        if (live[i] == NULL) continue;
        const uintptr_t guard = (uintptr_t)live[i]->guard;
        if (address >= guard && address < guard + system.dwPageSize) return live[i];
    }
    return NULL;
}

static LONG CALLBACK report_access_violation(EXCEPTION_POINTERS *exception) {
    const EXCEPTION_RECORD *record = exception->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const uintptr_t address = (uintptr_t)record->ExceptionInformation[1];
    const char *access = record->ExceptionInformation[0] == 1 ? "write" : "read";
    const struct guarded *buffer = buffer_guarded_at(address);
    if (buffer != NULL) {
        fprintf(stderr, "%s: %s %lu byte(s) past the end of %s (%lu bytes)\n", current_call, access,
                (unsigned long)(address - (uintptr_t)buffer->guard + 1), buffer->what,
                (unsigned long)buffer->size);
    } else {
        fprintf(stderr, "%s: %s access violation at %p\n", current_call, access, (void *)address);
    }
    fflush(stderr);
    ExitProcess(3);
    return EXCEPTION_CONTINUE_SEARCH;
}

/* `size` bytes filled with `fill`, followed by a no-access page. */
static struct guarded guarded_buffer(const char *what, size_t size, int fill) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    const size_t pages = (size + page - 1) / page + 1;
    struct guarded buffer = {what, NULL, size, NULL, NULL};
    buffer.region =
        (char *)VirtualAlloc(NULL, pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (buffer.region == NULL) {
        fprintf(stderr, "VirtualAlloc of %lu bytes failed: error %lu\n",
                (unsigned long)(pages * page), GetLastError());
        exit(2);
    }
    buffer.guard = buffer.region + (pages - 1) * page;
    DWORD previous = 0;
    if (!VirtualProtect(buffer.guard, page, PAGE_NOACCESS, &previous)) {
        fprintf(stderr, "VirtualProtect failed: error %lu\n", GetLastError());
        exit(2);
    }
    buffer.bytes = buffer.guard - size;
    memset(buffer.region, canary, (size_t)(buffer.bytes - buffer.region));
    memset(buffer.bytes, fill, size);
    return buffer;
}

/* A NUL-terminated input that ends, terminator included, at the guard. */
static struct guarded guarded_text(const char *what, const char *text, size_t length) {
    struct guarded buffer = guarded_buffer(what, length + 1, 0);
    memcpy(buffer.bytes, text, length);
    return buffer;
}

static void watch(struct guarded *buffer) {
    for (int i = 0; i < max_live_buffers; ++i) {
        if (live[i] == NULL) {
            live[i] = buffer;
            return;
        }
    }
    fprintf(stderr, "more than %d guarded buffers at once\n", max_live_buffers);
    exit(2);
}

/* Checks that nothing was written below the buffer, and frees it. */
static void release(struct guarded *buffer) {
    for (const char *p = buffer->region; p != buffer->bytes; ++p) {
        if ((unsigned char)*p != canary) {
            fprintf(stderr, "%s: written %lu byte(s) before the start of %s\n", current_call,
                    (unsigned long)(buffer->bytes - p), buffer->what);
            ++check_failures;
            break;
        }
    }
    for (int i = 0; i < max_live_buffers; ++i) {
        if (live[i] == buffer) live[i] = NULL;
    }
    VirtualFree(buffer->region, 0, MEM_RELEASE);
}

/* ---- The DLL by ordinal ---- */

static FARPROC by_ordinal[export_count + 1];

static integer_function integer_export(enum export_ordinal ordinal) {
    return (integer_function)(void (*)(void))by_ordinal[ordinal];
}
static text_function text_export(enum export_ordinal ordinal) {
    return (text_function)(void (*)(void))by_ordinal[ordinal];
}

static const char *name_of(enum export_ordinal ordinal) { return export_names[ordinal - 1]; }

static const char key[] = "legacy host key";

/* ---- Exact-size buffers ---- */

/* A plain text of n bytes, letters and bytes above 0x7f, no zero byte. */
static char *plain_text(size_t n) {
    char *text = (char *)malloc(n + 1);
    if (text == NULL) exit(2);
    for (size_t i = 0; i < n; ++i)
        text[i] = i % 7 == 6 ? (char)(0x80 + i % 128) : (char)('a' + i % 26);
    text[n] = '\0';
    return text;
}

static int is_cipher_text(const char *text, size_t length) {
    return strlen(text) == length && strspn(text, "0123456789abcdef") == length;
}

/* Calls one function of either family with guarded inputs, an output of
   `output_size` bytes filled with 'x' (none for compare) and a guarded result
   (4 bytes or 3 characters); returns the result code, read from the result
   text for the text family. `output` receives a copy of the output. */
static int32_t call_guarded(enum export_ordinal ordinal, const char *first, size_t first_length,
                            const char *second, size_t output_size, const char *call_key,
                            char *output) {
    const int text_family = ordinal >= ordinal_pcompare;
    current_call = name_of(ordinal);
    struct guarded in = guarded_text("the first argument", first, first_length);
    struct guarded key_text = guarded_text("the key", call_key, strlen(call_key));
    struct guarded out = second != NULL ? guarded_text("the plain text", second, strlen(second))
                                        : guarded_buffer("the output", output_size, 'x');
    struct guarded result =
        guarded_buffer(text_family ? "the result text" : "the result",
                       text_family ? KORIN_RESULT_TEXT_SIZE : sizeof(int32_t), 'x');
    watch(&in);
    watch(&key_text);
    watch(&out);
    watch(&result);
    int32_t code = 99;
    if (text_family) {
        text_export(ordinal)(in.bytes, out.bytes, key_text.bytes, result.bytes);
        const char *text = result.bytes;
        if (text[0] == '0' && text[1] == '\0') {
            code = 0;
        } else if (text[0] == '-' && text[1] >= '1' && text[1] <= '6' && text[2] == '\0') {
            code = -(text[1] - '0');
        } else {
            fprintf(stderr, "%s: result text %02x %02x %02x\n", current_call,
                    (unsigned char)text[0], (unsigned char)text[1], (unsigned char)text[2]);
            ++check_failures;
        }
    } else {
        int32_t *stored = (int32_t *)(void *)result.bytes;
        code = integer_export(ordinal)(in.bytes, out.bytes, key_text.bytes, stored);
        if (*stored != code) {
            fprintf(stderr, "%s: returned %d, stored %d\n", current_call, (int)code, (int)*stored);
            ++check_failures;
        }
    }
    if (output != NULL && second == NULL) memcpy(output, out.bytes, output_size);
    release(&result);
    release(&out);
    release(&key_text);
    release(&in);
    current_call = "(no call)";
    return code;
}

/* Lengths around the widths the library's loops may take at a time, and
   long texts; 124 bytes is the longest plain text whose cipher text fits a
   String * 255. */
static const size_t plain_lengths[] = {1,  2,  7,   15,  16,  17,  31,   32,   33,   63,
                                       64, 65, 124, 127, 128, 255, 1000, 4097, 65536};

/* Each length through both families: encrypt into KORIN_CIPHER_TEXT_SIZE(n)
   bytes, decrypt into KORIN_PLAIN_TEXT_SIZE(L), compare. */
static void exact_size_round_trips(void) {
    for (size_t i = 0; i < sizeof plain_lengths / sizeof plain_lengths[0]; ++i) {
        const size_t n = plain_lengths[i];
        const size_t cipher_size = KORIN_CIPHER_TEXT_SIZE(n);
        char *plain = plain_text(n);
        char *cipher = (char *)malloc(cipher_size);
        char *back = (char *)malloc(n + 1);
        char *upper = (char *)malloc(n + 1);
        if (cipher == NULL || back == NULL || upper == NULL) exit(2);
        for (size_t j = 0; j <= n; ++j) {
            upper[j] = plain[j] >= 'a' && plain[j] <= 'z' ? (char)(plain[j] - 'a' + 'A') : plain[j];
        }
        for (int text = 0; text <= 1; ++text) {
            const int failures = check_failures;
            CHECK(call_guarded(text ? ordinal_pencrypt : ordinal_encrypt, plain, n, NULL,
                               cipher_size, key, cipher) == KORIN_OK);
            CHECK(cipher[cipher_size - 1] == '\0' && is_cipher_text(cipher, cipher_size - 1));
            const size_t length = cipher_size - 1;
            CHECK(KORIN_PLAIN_TEXT_SIZE(length) == n + 1);
            CHECK(call_guarded(text ? ordinal_pdecrypt : ordinal_decrypt, cipher, length, NULL,
                               KORIN_PLAIN_TEXT_SIZE(length), key, back) == KORIN_OK);
            CHECK(memcmp(back, plain, n + 1) == 0);
            CHECK(call_guarded(text ? ordinal_pcompare : ordinal_compare, cipher, length, upper, 0,
                               key, NULL) == KORIN_OK);
            upper[n - 1] ^= 1;
            CHECK(call_guarded(text ? ordinal_pcompare : ordinal_compare, cipher, length, upper, 0,
                               key, NULL) == KORIN_COMPARE_DIFFERENT);
            upper[n - 1] ^= 1;
            if (check_failures > failures) {
                fprintf(stderr, "  with a plain text of %lu bytes, %s family\n", (unsigned long)n,
                        text ? "text" : "integer");
            }
        }
        free(upper);
        free(back);
        free(cipher);
        free(plain);
    }
}

/* Refused and malformed inputs with outputs of their documented size: the
   outputs of refused calls are untouched; a cipher text of odd length or
   shorter than its header decrypts into its (one or more) bytes only. */
static void exact_size_refusals(void) {
    char cipher[KORIN_CIPHER_TEXT_SIZE(20)];
    CHECK(call_guarded(ordinal_encrypt, "twenty bytes of text", 20, NULL, sizeof cipher, key,
                       cipher) == KORIN_OK);
    char damaged[sizeof cipher];
    memcpy(damaged, cipher, sizeof cipher);
    damaged[10] = damaged[10] == '0' ? '1' : '0'; /* one data digit changed */

    const struct {
        enum export_ordinal ordinal;
        const char *first;
        size_t first_length;
        const char *plain; /* compare only */
        size_t output_size;
        const char *key;
        int32_t code;
        const char *output; /* what the output holds after the call; NULL: untouched */
    } cases[] = {
        {ordinal_encrypt, "text", 4, NULL, KORIN_CIPHER_TEXT_SIZE(4), "four",
         KORIN_ENCRYPT_KEY_TOO_SHORT, NULL},
        {ordinal_pencrypt, "", 0, NULL, KORIN_CIPHER_TEXT_SIZE(0), key, KORIN_ENCRYPT_PLAIN_EMPTY,
         NULL},
        {ordinal_decrypt, "", 0, NULL, KORIN_PLAIN_TEXT_SIZE(0), key, KORIN_DECRYPT_CIPHER_EMPTY,
         NULL},
        {ordinal_pdecrypt, cipher, sizeof cipher - 1, NULL,
         KORIN_PLAIN_TEXT_SIZE(sizeof cipher - 1), "four", KORIN_DECRYPT_KEY_TOO_SHORT, NULL},
        {ordinal_decrypt, damaged, sizeof damaged - 1, NULL,
         KORIN_PLAIN_TEXT_SIZE(sizeof damaged - 1), key, KORIN_DECRYPT_CHECKSUM_MISMATCH, ""},
        {ordinal_pdecrypt, cipher, sizeof cipher - 2, NULL,
         KORIN_PLAIN_TEXT_SIZE(sizeof cipher - 2), key, KORIN_DECRYPT_CHECKSUM_MISMATCH, ""},
        {ordinal_decrypt, cipher, 7, NULL, KORIN_PLAIN_TEXT_SIZE(7), key,
         KORIN_DECRYPT_CHECKSUM_MISMATCH, ""},
        {ordinal_pdecrypt, cipher, 5, NULL, KORIN_PLAIN_TEXT_SIZE(5), key,
         KORIN_DECRYPT_CHECKSUM_MISMATCH, ""},
        {ordinal_decrypt, "7", 1, NULL, KORIN_PLAIN_TEXT_SIZE(1), key,
         KORIN_DECRYPT_CHECKSUM_MISMATCH, ""},
        {ordinal_compare, damaged, sizeof damaged - 1, "twenty bytes of text", 0, key,
         KORIN_DECRYPT_CHECKSUM_MISMATCH, NULL},
        {ordinal_pcompare, "", 0, "text", 0, key, KORIN_DECRYPT_CIPHER_EMPTY, NULL},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char output[KORIN_CIPHER_TEXT_SIZE(20)];
        const size_t size = cases[i].output_size;
        const int32_t code = call_guarded(cases[i].ordinal, cases[i].first, cases[i].first_length,
                                          cases[i].plain, size, cases[i].key, output);
        int as_documented = code == cases[i].code;
        if (cases[i].plain == NULL && cases[i].output == NULL) {
            for (size_t j = 0; j < size; ++j) as_documented = as_documented && output[j] == 'x';
        } else if (cases[i].plain == NULL) {
            as_documented = as_documented && memchr(output, '\0', size) != NULL &&
                            strcmp(output, cases[i].output) == 0;
        }
        if (!as_documented) {
            fprintf(stderr, "refusal %u (%s): code %d, expected %d\n", (unsigned)i,
                    name_of(cases[i].ordinal), (int)code, (int)cases[i].code);
            ++check_failures;
        }
    }
}

static void exact_size_version(void) {
    struct guarded version = guarded_buffer("the version text", KORIN_VERSION_TEXT_SIZE, 'x');
    watch(&version);
    current_call = "encrypt_version";
    ((version_function)(void (*)(void))by_ordinal[ordinal_encrypt_version])(version.bytes);
    CHECK(memcmp(version.bytes, "1.05 22/08/2000 PQT", KORIN_VERSION_TEXT_SIZE) == 0);
    release(&version);
    current_call = "(no call)";
}

/* ---- Visual Basic's String * 255 ---- */

enum { vb_length = 255 };

/* Whether `buffer` (a String * 255 filled with spaces before the call)
   starts with `text` and its NUL, and holds spaces from byte `written` on:
   the library wrote nothing beyond what it documents. */
static int vb_buffer_holds(const char *buffer, const char *text, size_t written) {
    const size_t length = text != NULL ? strlen(text) : 0;
    if (text != NULL && memcmp(buffer, text, length + 1) != 0) return 0;
    for (size_t i = written; i < vb_length; ++i) {
        if (buffer[i] != ' ') return 0;
    }
    return 1;
}

/* Each text-family call with its output and result text in String * 255
   buffers, as a VB6 host declares them (ByVal ... As String). */
static void vb_fixed_strings(void) {
    char *longest = plain_text(124), *longest_cipher = NULL, *short_cipher = NULL;
    char *cipher_of_254 = NULL;
    char *plain_254 = plain_text(254);
    struct {
        const char *plain;
        char **cipher;
    } encrypted[] = {{longest, &longest_cipher}, {"ten bytes!", &short_cipher}};
    for (size_t i = 0; i < sizeof encrypted / sizeof encrypted[0]; ++i) {
        const size_t size = KORIN_CIPHER_TEXT_SIZE(strlen(encrypted[i].plain));
        *encrypted[i].cipher = (char *)malloc(size);
        if (*encrypted[i].cipher == NULL) exit(2);
        CHECK(call_guarded(ordinal_encrypt, encrypted[i].plain, strlen(encrypted[i].plain), NULL,
                           size, key, *encrypted[i].cipher) == KORIN_OK);
    }
    cipher_of_254 = (char *)malloc(KORIN_CIPHER_TEXT_SIZE(254));
    if (cipher_of_254 == NULL) exit(2);
    CHECK(call_guarded(ordinal_encrypt, plain_254, 254, NULL, KORIN_CIPHER_TEXT_SIZE(254), key,
                       cipher_of_254) == KORIN_OK);
    char damaged[KORIN_CIPHER_TEXT_SIZE(10)];
    memcpy(damaged, short_cipher, sizeof damaged);
    damaged[7] = damaged[7] == 'a' ? 'b' : 'a';

    const struct {
        enum export_ordinal ordinal;
        const char *first, *second, *key;
        const char *output; /* expected text; NULL: left as it was */
        size_t written;     /* the output's documented size (0: untouched) */
        const char *result;
    } cases[] = {
        {ordinal_pencrypt, longest, NULL, key, NULL, KORIN_CIPHER_TEXT_SIZE(124), "0"},
        {ordinal_pencrypt, "ten bytes!", NULL, key, NULL, KORIN_CIPHER_TEXT_SIZE(10), "0"},
        {ordinal_pencrypt, "ten bytes!", NULL, "four", NULL, 0, "-3"},
        {ordinal_pencrypt, "", NULL, key, NULL, 0, "-4"},
        {ordinal_pdecrypt, longest_cipher, NULL, key, longest,
         KORIN_PLAIN_TEXT_SIZE(KORIN_CIPHER_TEXT_SIZE(124) - 1), "0"},
        {ordinal_pdecrypt, cipher_of_254, NULL, key, plain_254,
         KORIN_PLAIN_TEXT_SIZE(KORIN_CIPHER_TEXT_SIZE(254) - 1), "0"},
        {ordinal_pdecrypt, short_cipher, NULL, key, "ten bytes!",
         KORIN_PLAIN_TEXT_SIZE(KORIN_CIPHER_TEXT_SIZE(10) - 1), "0"},
        {ordinal_pdecrypt, damaged, NULL, key, "",
         KORIN_PLAIN_TEXT_SIZE(KORIN_CIPHER_TEXT_SIZE(10) - 1), "-6"},
        {ordinal_pdecrypt, short_cipher, NULL, "four", NULL, 0, "-1"},
        {ordinal_pdecrypt, "", NULL, key, NULL, 0, "-2"},
        {ordinal_pcompare, short_cipher, "TEN BYTES!", key, NULL, 0, "0"},
        {ordinal_pcompare, short_cipher, "ten bytes?", key, NULL, 0, "-5"},
        {ordinal_pencryptf, "no such file.txt", "never written.cipher", key, NULL, 0, "-1"},
        {ordinal_pdecryptf, "no such file.cipher", "never written.txt", key, NULL, 0, "-1"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        current_call = name_of(cases[i].ordinal);
        struct guarded output = guarded_buffer("a String * 255 output", vb_length, ' ');
        struct guarded result = guarded_buffer("a String * 255 result", vb_length, ' ');
        watch(&output);
        watch(&result);
        /* The second argument of compare and of the file functions is an
           input: a String * 255 holding it, NUL-terminated, as VB passes it. */
        if (cases[i].second != NULL)
            memcpy(output.bytes, cases[i].second, strlen(cases[i].second) + 1);
        text_export(cases[i].ordinal)(cases[i].first, output.bytes, cases[i].key, result.bytes);
        const int result_right =
            vb_buffer_holds(result.bytes, cases[i].result, strlen(cases[i].result) + 1);
        int output_right;
        if (cases[i].second != NULL) {
            output_right =
                vb_buffer_holds(output.bytes, cases[i].second, strlen(cases[i].second) + 1);
        } else if (cases[i].ordinal == ordinal_pencrypt && cases[i].written != 0) {
            output_right = vb_buffer_holds(output.bytes, NULL, cases[i].written) &&
                           output.bytes[cases[i].written - 1] == '\0' &&
                           is_cipher_text(output.bytes, cases[i].written - 1);
        } else {
            output_right = vb_buffer_holds(output.bytes, cases[i].output, cases[i].written);
        }
        if (!result_right || !output_right) {
            fprintf(stderr, "String * 255 case %u (%s): result %s, output %s\n", (unsigned)i,
                    current_call, result_right ? "right" : "wrong",
                    output_right ? "right" : "wrong");
            ++check_failures;
        }
        release(&result);
        release(&output);
        current_call = "(no call)";
    }
    free(cipher_of_254);
    free(short_cipher);
    free(longest_cipher);
    free(plain_254);
    free(longest);
}

/* ---- ANSI paths ---- */

/* Names tried in turn; those the ANSI code page holds exactly are used. */
static const wchar_t *const non_ascii_names[] = {
    L"Gr\u00fc\u00dfe",                      /* Windows-1252 and other Latin pages */
    L"\u00c6r\u00f8 \u00e9t\u00e9",          /* Latin, with a space */
    L"\u041f\u0440\u0438\u0432\u0435\u0442", /* Windows-1251 */
    L"\u65e5\u672c\u8a9e",                   /* 932, 936, 949, 950 */
    L"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1", /* Windows-1253 */
};

/* `wide` in the ANSI code page, if it holds every character exactly. */
static int ansi_name(const wchar_t *wide, char *ansi, size_t size) {
    BOOL defaulted = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, ansi, (int)size,
                                           NULL, &defaulted);
    if (length == 0 || defaulted) return 0;
    wchar_t back[MAX_PATH];
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, back, MAX_PATH) > 0 &&
           wcscmp(back, wide) == 0;
}

static int write_file_ansi(const char *path, const void *content, DWORD size) {
    const HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    const BOOL done = WriteFile(file, content, size, &written, NULL) && written == size;
    return CloseHandle(file) && done;
}

/* The file at the UTF-16 path, or NULL; its size in *size. */
static char *read_file_wide(const wchar_t *path, DWORD *size) {
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return NULL;
    const DWORD length = GetFileSize(file, NULL);
    char *content = (char *)malloc(length + 1);
    DWORD got = 0;
    if (content != NULL && (!ReadFile(file, content, length, &got, NULL) || got != length)) {
        free(content);
        content = NULL;
    }
    CloseHandle(file);
    if (content != NULL) content[length] = '\0';
    *size = length;
    return content;
}

/* A file whose folder and name are not ASCII, created by its ANSI name,
   through encryptf and decryptf (or pencryptf and pdecryptf) by ANSI paths
   into outputs with such names, read back by their UTF-16 names. */
static void ansi_paths(void) {
    wchar_t temp[MAX_PATH];
    CHECK(GetTempPathW(MAX_PATH, temp) > 0);
    char content[300];
    for (int i = 0; i < (int)sizeof content; ++i) content[i] = (char)(i * 7);
    int used = 0;
    for (size_t i = 0; i < sizeof non_ascii_names / sizeof non_ascii_names[0]; ++i) {
        const wchar_t *name = non_ascii_names[i];
        wchar_t wide_folder[MAX_PATH], wide_input[MAX_PATH], wide_cipher[MAX_PATH],
            wide_back[MAX_PATH];
        swprintf(wide_folder, MAX_PATH, L"%lskorin-legacy-%lu-%ls", temp,
                 (unsigned long)GetCurrentProcessId(), name);
        swprintf(wide_input, MAX_PATH, L"%ls\\%ls.txt", wide_folder, name);
        swprintf(wide_cipher, MAX_PATH, L"%ls\\%ls.cipher", wide_folder, name);
        swprintf(wide_back, MAX_PATH, L"%ls\\%ls (back).txt", wide_folder, name);
        char folder[MAX_PATH], input[MAX_PATH], cipher[MAX_PATH], back[MAX_PATH];
        if (!ansi_name(wide_folder, folder, sizeof folder) ||
            !ansi_name(wide_input, input, sizeof input) ||
            !ansi_name(wide_cipher, cipher, sizeof cipher) ||
            !ansi_name(wide_back, back, sizeof back)) {
            continue;
        }
        ++used;
        const int text_family = (int)(i % 2);
        const int failures = check_failures;
        CHECK(CreateDirectoryA(folder, NULL));
        CHECK(write_file_ansi(input, content, sizeof content));
        if (text_family) {
            char result[KORIN_RESULT_TEXT_SIZE] = "x";
            text_export(ordinal_pencryptf)(input, cipher, key, result);
            CHECK(strcmp(result, "0") == 0);
            text_export(ordinal_pdecryptf)(cipher, back, key, result);
            CHECK(strcmp(result, "0") == 0);
        } else {
            int32_t code = 99;
            CHECK(integer_export(ordinal_encryptf)(input, cipher, key, &code) == KORIN_OK);
            CHECK(integer_export(ordinal_decryptf)(cipher, back, key, &code) == KORIN_OK);
        }
        DWORD cipher_size = 0, back_size = 0;
        char *cipher_text = read_file_wide(wide_cipher, &cipher_size);
        char *round_trip = read_file_wide(wide_back, &back_size);
        CHECK(cipher_text != NULL && is_cipher_text(cipher_text, 6 + 2 * sizeof content));
        CHECK(round_trip != NULL && back_size == sizeof content &&
              memcmp(round_trip, content, sizeof content) == 0);
        if (check_failures > failures) {
            fprintf(stderr, "  with the ANSI path %s (%s family)\n", input,
                    text_family ? "text" : "integer");
        }
        free(round_trip);
        free(cipher_text);
        DeleteFileW(wide_input);
        DeleteFileW(wide_cipher);
        DeleteFileW(wide_back);
        CHECK(RemoveDirectoryW(wide_folder)); /* nothing else was left in it */
    }
    /* Windows-1252, which Wine and western Windows use, holds the first. */
    printf("ANSI code page %u: %d of %u names\n", GetACP(), used,
           (unsigned)(sizeof non_ascii_names / sizeof non_ascii_names[0]));
    CHECK(used > 0);
}

/* An output another program holds open (as an editor or a viewer does, not
   sharing writes): korin_encrypt.dll gives -2 at once, through either
   family, and the file keeps its content. */
static void held_output(void) {
    char temp[MAX_PATH], input[MAX_PATH], output[MAX_PATH];
    CHECK(GetTempPathA(sizeof temp, temp) > 0);
    snprintf(input, sizeof input, "%skorin-legacy-%lu.txt", temp, GetCurrentProcessId());
    snprintf(output, sizeof output, "%skorin-legacy-%lu.held", temp, GetCurrentProcessId());
    CHECK(write_file_ansi(input, "plain", 5));
    static const DWORD sharing[] = {0, FILE_SHARE_READ};
    for (size_t i = 0; i < 2 * sizeof sharing / sizeof sharing[0]; ++i) {
        const int text_family = (int)(i % 2);
        CHECK(write_file_ansi(output, "held content", 12));
        const HANDLE holder = CreateFileA(output, GENERIC_READ, sharing[i / 2], NULL, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, NULL);
        CHECK(holder != INVALID_HANDLE_VALUE);
        const DWORD start = GetTickCount();
        int32_t code = 99;
        if (text_family) {
            char result[KORIN_RESULT_TEXT_SIZE] = "x";
            text_export(ordinal_pencryptf)(input, output, key, result);
            code = strcmp(result, "-2") == 0 ? -2 : 99;
        } else {
            integer_export(ordinal_encryptf)(input, output, key, &code);
        }
        const DWORD took = GetTickCount() - start;
        CloseHandle(holder);
        wchar_t wide_output[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, output, -1, wide_output, MAX_PATH);
        DWORD size = 0;
        char *content = read_file_wide(wide_output, &size);
        if (code != KORIN_FILE_OUTPUT_FAILED || took > 1000 || content == NULL || size != 12 ||
            memcmp(content, "held content", 12) != 0) {
            fprintf(stderr, "held output %u (sharing %lu, %s family): code %d after %lu ms\n",
                    (unsigned)i, sharing[i / 2], text_family ? "text" : "integer", (int)code, took);
            ++check_failures;
        }
        free(content);
    }
    DeleteFileA(output);
    DeleteFileA(input);
}

/* Writes one byte past a guarded buffer: the guard must report it. */
static int overrun_control(void) {
    struct guarded buffer = guarded_buffer("the control buffer", KORIN_RESULT_TEXT_SIZE, 'x');
    watch(&buffer);
    current_call = "overrun control";
    volatile char *bytes = buffer.bytes;
    bytes[KORIN_RESULT_TEXT_SIZE] = '\0';
    fprintf(stderr, "the write past the buffer did not fault\n");
    return 1;
}

int main(int argc, char **argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    AddVectoredExceptionHandler(1, report_access_violation);
    if (argc > 1 && strcmp(argv[1], "--overrun-control") == 0) return overrun_control();

    HMODULE dll = LoadLibraryA("korin_encrypt.dll");
    if (dll == NULL) {
        fprintf(stderr, "LoadLibrary(korin_encrypt.dll) failed: error %lu\n", GetLastError());
        return 1;
    }
    for (int ordinal = 1; ordinal <= export_count; ++ordinal) {
        by_ordinal[ordinal] = GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
        if (by_ordinal[ordinal] == NULL) {
            fprintf(stderr, "no export at ordinal %d (%s)\n", ordinal, export_names[ordinal - 1]);
            return 1;
        }
    }

    exact_size_round_trips();
    exact_size_refusals();
    exact_size_version();
    vb_fixed_strings();
    ansi_paths();
    held_output();

    CHECK(FreeLibrary(dll));
    return check_exit_status();
}
