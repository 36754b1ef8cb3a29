/* A Windows host that knows korin_encrypt.dll only by its exports, as most
   hosts do: it loads the DLL with LoadLibrary, declares the functions itself,
   finds them by name and by ordinal, reads the export directory and the
   version resource, checks on 32-bit x86 which convention each function has,
   and round-trips files through both families. The public header gives it
   the sizes and result codes only. Exits non-zero on a fault. */
#include <windows.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "dll_exports.h"
#include "korin_encrypt.h"
#include "whole_file.h"

/* Filled by find_exports in the order of export_names, so the entry at index i has ordinal i + 1.
   The lookups below and the directory check read it and therefore have to come later. */
static FARPROC exports[export_count];

static FARPROC export_named(const char *name) {
    for (int i = 0; i < export_count; ++i) {
        if (strcmp(export_names[i], name) == 0) return exports[i];
    }
    /* Callers use the result without a test for NULL, so the name they pass must be spelled as in
       export_names. */
    return NULL;
}

static integer_function integer_export(const char *name) {
    /* The step through void (*)(void) keeps compilers from warning about a cast between unlike
       function types. The call itself goes through integer_function, so the caller removes the
       arguments. */
    return (integer_function)(void (*)(void))export_named(name);
}
static text_function text_export(const char *name) {
    /* This type is __stdcall: on 32-bit x86 the function removes its own arguments. A name from
       the integer family passed here would leave the stack pointer wrong after the call. */
    return (text_function)(void (*)(void))export_named(name);
}

/* Every export is found by its name and by its ordinal, and both give the
   same address. Decorated names are not exported. */
static int find_exports(HMODULE dll) {
    int found = 1;
    for (int i = 0; i < export_count; ++i) {
        const FARPROC by_name = GetProcAddress(dll, export_names[i]);
        /* MAKEINTRESOURCEA turns a small number into a pointer value that GetProcAddress takes as
           an ordinal, not as a name. "compare" at index 0 is asked for as ordinal 1. */
        const FARPROC by_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
        /* A NULL by_ordinal is caught by the comparison, since by_name is known to be non-NULL by
           then. */
        if (by_name == NULL || by_name != by_ordinal) {
            fprintf(stderr, "%s: by name %p, by ordinal %d %p\n", export_names[i],
                    (void *)(uintptr_t)by_name, i + 1, (void *)(uintptr_t)by_ordinal);
            ++check_failures;
            found = 0;
        }
        exports[i] = by_name;
    }
    /* Ordinal 12 must be free, or the DLL exports more than the list knows. The names after it are
       the 32-bit decorated forms: "@16" is the __stdcall suffix for four arguments of 4 bytes, a
       leading underscore alone the __cdecl form. */
    CHECK(GetProcAddress(dll, MAKEINTRESOURCEA(export_count + 1)) == NULL);
    CHECK(GetProcAddress(dll, "pencrypt@16") == NULL);
    CHECK(GetProcAddress(dll, "_pencrypt@16") == NULL);
    CHECK(GetProcAddress(dll, "_compare") == NULL);
    return found;
}

/* The export directory as the loader sees it: the module name, ordinal base
   1, eleven functions and eleven names in order, the i-th name at ordinal
   i + 1. */
static void check_export_directory(HMODULE dll) {
    /* A module handle is the address at which the image is mapped, so the relative addresses in
       its headers become pointers by adding them to this base. */
    const unsigned char *base = (const unsigned char *)dll;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY *entry =
        &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    CHECK(entry->VirtualAddress != 0);
    if (entry->VirtualAddress == 0) return;
    const IMAGE_EXPORT_DIRECTORY *directory =
        (const IMAGE_EXPORT_DIRECTORY *)(base + entry->VirtualAddress);
    CHECK(_stricmp((const char *)(base + directory->Name), "korin_encrypt.dll") == 0);
    CHECK(directory->Base == 1);
    CHECK(directory->NumberOfFunctions == export_count);
    CHECK(directory->NumberOfNames == export_count);
    /* The loop below runs over export_count entries and would read past the end of a shorter name
       table. */
    if (directory->NumberOfNames != export_count) return;
    const DWORD *names = (const DWORD *)(base + directory->AddressOfNames);
    const WORD *name_ordinals = (const WORD *)(base + directory->AddressOfNameOrdinals);
    const DWORD *functions = (const DWORD *)(base + directory->AddressOfFunctions);
    for (int i = 0; i < export_count; ++i) {
        const char *name = (const char *)(base + names[i]);
        /* The name-ordinal table holds indexes into the function table, without the ordinal base:
           "compare" has 0 here although its ordinal is 1. Since a differing index already fails,
           functions[i] is the address that belongs to names[i]. */
        if (strcmp(name, export_names[i]) != 0 || name_ordinals[i] != i ||
            (uintptr_t)(base + functions[i]) != (uintptr_t)exports[i]) {
            fprintf(stderr, "export %d: \"%s\" at index %u\n", i + 1, name,
                    (unsigned)name_ordinals[i]);
            ++check_failures;
        }
    }
}

/* The version resource: fixed and string versions 1.0.0.5, a description
   and the original file name. */
static void check_version_resource(HMODULE dll) {
    char path[MAX_PATH];
    /* Asking the loaded module for its path makes sure the resource is read from the very file
       LoadLibrary picked. */
    CHECK(GetModuleFileNameA(dll, path, sizeof path) > 0);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    CHECK(size > 0);
    if (size == 0) return;
    void *info = malloc(size);
    const int read = info != NULL && GetFileVersionInfoA(path, 0, size, info);
    CHECK(read);
    if (!read) {
        free(info);
        return;
    }
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    /* VerQueryValueA gives pointers into `info`, not copies, so the block is freed only after the
       last string has been compared. */
    CHECK(VerQueryValueA(info, "\\", (void **)&fixed, &length) && length >= sizeof *fixed);
    if (fixed != NULL) {
        CHECK(fixed->dwSignature == 0xFEEF04BD);
        /* Each half packs two 16-bit numbers, the higher one first: 0x00010000 is 1.0 and
           0x00000005 is 0.5, together 1.0.0.5. */
        CHECK(fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0x00000005);
        CHECK(fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0x00000005);
        CHECK(fixed->dwFileType == VFT_DLL);
    }
    struct {
        WORD language, code_page;
    } *translation = NULL;
    CHECK(VerQueryValueA(info, "\\VarFileInfo\\Translation", (void **)&translation, &length) &&
          length >= sizeof *translation);
    if (translation != NULL) {
        const struct {
            const char *name, *value;
        } strings[] = {{"FileVersion", "1.0.0.5"},
                       {"ProductVersion", "1.0.0.5"},
                       {"OriginalFilename", "korin_encrypt.dll"},
                       {"FileDescription", NULL}};
        /* A NULL value, as for FileDescription, accepts whatever text is there as long as it is
           not empty. */
        for (size_t i = 0; i < sizeof strings / sizeof strings[0]; ++i) {
            char query[128];
            char *value = NULL;
            /* A string table is named by its language and code page as eight hexadecimal digits:
               0x0409 and 0x04b0 would give \StringFileInfo\040904b0\FileVersion. The first
               translation pair is the one used. */
            snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                     translation->code_page, strings[i].name);
            /* The length counts the closing NUL, so 1 means an empty text, which is treated as
               missing. */
            const int present = VerQueryValueA(info, query, (void **)&value, &length) &&
                                value != NULL && length > 1;
            const int expected =
                present && (strings[i].value == NULL || strcmp(value, strings[i].value) == 0);
            if (!expected) {
                fprintf(stderr, "version string %s: \"%s\"\n", strings[i].name,
                        present ? value : "(none)");
                ++check_failures;
            }
        }
    }
    free(info);
}

#if defined(__i386__)
/* Calls `function` with four arguments pushed as any 32-bit host pushes
   them, without popping them afterwards, and returns by how much the stack
   pointer changed: 0 if the function removed its arguments (__stdcall), -16
   if it left them to the caller (__cdecl). A function of fewer arguments
   ignores the ones above its own. */
static long stack_change(const void *function, const void *a0, const void *a1, const void *a2,
                         const void *a3) {
    /* `function` stays the first member because the assembly calls through (%esi) with no offset. */
    struct {
        const void *function;
        const void *arguments[4];
        uintptr_t before, after;
    } call = {function, {a0, a1, a2, a3}, 0, 0};
    /* ESI holds the address of `call` because both conventions preserve it across a call, while
       ESP moves. The arguments are pushed last to first, which leaves a0 on top where the function
       expects it. ESP is then reloaded from `before`, which is right whether or not the function
       removed the 16 bytes. */
    __asm__ volatile(
        "movl %%esp, %c[before](%%esi)\n\t"
        "pushl %c[a3](%%esi)\n\t"
        "pushl %c[a2](%%esi)\n\t"
        "pushl %c[a1](%%esi)\n\t"
        "pushl %c[a0](%%esi)\n\t"
        "call *(%%esi)\n\t"
        "movl %%esp, %c[after](%%esi)\n\t"
        "movl %c[before](%%esi), %%esp\n\t"
        :
        : "S"(&call), [before] "i"(offsetof(__typeof__(call), before)),
          [after] "i"(offsetof(__typeof__(call), after)),
          [a0] "i"(offsetof(__typeof__(call), arguments[0])),
          [a1] "i"(offsetof(__typeof__(call), arguments[1])),
          [a2] "i"(offsetof(__typeof__(call), arguments[2])),
          [a3] "i"(offsetof(__typeof__(call), arguments[3]))
        : "eax", "ecx", "edx", "memory", "cc");
    /* The unsigned difference wraps: with `after` 16 below `before` it is 0xfffffff0, which as a
       32-bit long is -16. */
    return (long)(call.after - call.before);
}

/* The text family removes its 16 bytes of arguments; the integer family and
   encrypt_version leave them to the caller. Each call also gets its
   arguments in order: its result shows it. */
static void check_conventions(const char *missing_path, const char *output_path) {
    static const char key[] = "stack key", short_key[] = "four";
    char cipher[64] = "", plain[32] = "", version[KORIN_VERSION_TEXT_SIZE] = "";
    char result_text[KORIN_RESULT_TEXT_SIZE] = "";
    int32_t code = 99;

    const void *version_export = (const void *)(uintptr_t)export_named("encrypt_version");
    CHECK(stack_change(version_export, version, NULL, NULL, NULL) == -16);
    CHECK(memcmp(version, "1.05 22/08/2000 PQT", KORIN_VERSION_TEXT_SIZE) == 0);

    /* The rows run in order and share buffers: the successful encrypt row fills `cipher` for
       decrypt and compare, and the successful pencrypt row fills it again for pcompare. A new row
       that writes to `cipher` or `plain` can upset the ones after it. */
    const struct {
        const char *name;
        const void *a0, *a1;
        const char *key;
        const char *result_text; /* NULL: an integer-family function */
        int32_t code;
    } calls[] = {
        {"encrypt", "stack", cipher, short_key, NULL, KORIN_ENCRYPT_KEY_TOO_SHORT},
        {"encrypt", "stack", cipher, key, NULL, KORIN_OK},
        {"decrypt", cipher, plain, key, NULL, KORIN_OK},
        {"compare", cipher, "STACK", key, NULL, KORIN_OK},
        {"encryptf", missing_path, output_path, key, NULL, KORIN_FILE_INPUT_FAILED},
        {"decryptf", missing_path, output_path, key, NULL, KORIN_FILE_INPUT_FAILED},
        {"pencrypt", "", cipher, key, "-4", 0},
        {"pencrypt", "stack", cipher, key, "0", 0},
        {"pdecrypt", cipher, plain, short_key, "-1", 0},
        {"pcompare", cipher, "stick", key, "-5", 0},
        {"pencryptf", missing_path, output_path, key, "-1", 0},
        {"pdecryptf", missing_path, output_path, key, "-1", 0},
    };
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        const void *function = (const void *)(uintptr_t)export_named(calls[i].name);
        const int text_family = calls[i].result_text != NULL;
        /* The fourth argument differs by family: a text buffer for the one, the address of an
           int32_t for the other. */
        void *last = text_family ? (void *)result_text : (void *)&code;
        /* Both results are reset before each call, so a function that writes nothing cannot pass
           with the value of the row before. */
        memset(result_text, 'x', sizeof result_text);
        code = 99;
        const long change = stack_change(function, calls[i].a0, calls[i].a1, calls[i].key, last);
        /* The integer family is judged by the code it stores through its pointer; its return value
           is not seen, as stack_change discards EAX. */
        const int outcome =
            text_family ? strcmp(result_text, calls[i].result_text) == 0 : code == calls[i].code;
        if (change != (text_family ? 0 : -16) || !outcome) {
            fprintf(stderr, "call %u (%s): stack pointer changed by %ld\n", (unsigned)i,
                    calls[i].name, change);
            ++check_failures;
        }
    }
    /* `plain` was filled by the decrypt row, so this also requires that the later pdecrypt row,
       refused for its short key, left the buffer alone. */
    CHECK(strcmp(plain, "stack") == 0);
}
#endif

/* A file goes to a cipher-text file of exactly 6 + 2n lowercase hexadecimal
   digits and comes back byte for byte, through either family. */
static void round_trip_file(const char *folder, const char *name, const char *content, size_t size,
                            int text_family) {
    static const char key[] = "file key for windows";
    char input[MAX_PATH], cipher[MAX_PATH], output[MAX_PATH];
    snprintf(input, sizeof input, "%s\\%s", folder, name);
    snprintf(cipher, sizeof cipher, "%s\\%s.cipher", folder, name);
    snprintf(output, sizeof output, "%s\\%s.back", folder, name);
    /* The checks below print a condition but not the file, so a rise in the count adds the file's
       name to the output. */
    const int failures_before = check_failures;
    CHECK(write_whole_file(input, content, size));

    if (text_family) {
        char result_text[KORIN_RESULT_TEXT_SIZE] = "x";
        /* The cipher file written here is the input of the decryption that follows, so one failure
           usually brings on others. */
        text_export("pencryptf")(input, cipher, key, result_text);
        CHECK(strcmp(result_text, "0") == 0);
        text_export("pdecryptf")(cipher, output, key, result_text);
        CHECK(strcmp(result_text, "0") == 0);
    } else {
        int32_t code = 99;
        /* This family reports its result twice, as return value and through the pointer, and both
           have to agree. */
        CHECK(integer_export("encryptf")(input, cipher, key, &code) == KORIN_OK &&
              code == KORIN_OK);
        CHECK(integer_export("decryptf")(cipher, output, key, &code) == KORIN_OK &&
              code == KORIN_OK);
    }

    size_t cipher_size = 0, output_size = 0;
    char *cipher_text = read_whole_file(cipher, &cipher_size);
    char *back = read_whole_file(output, &output_size);
    /* The macro counts a closing NUL that the file does not have. The 768 bytes of binary.bin give
       6 + 1536 = 1542 digits, an empty file gives 6. */
    CHECK(cipher_text != NULL && cipher_size == KORIN_CIPHER_TEXT_SIZE(size) - 1);
    /* strspn stops at the first byte outside the set, at the latest at the NUL that
       read_whole_file appends, so it equals the size only if every byte is a lowercase digit. */
    CHECK(cipher_text != NULL && strspn(cipher_text, "0123456789abcdef") == cipher_size);
    CHECK(back != NULL && output_size == size && memcmp(back, content, size) == 0);
    if (check_failures > failures_before) fprintf(stderr, "  while round-tripping %s\n", name);
    free(cipher_text);
    free(back);
    /* The files go so that the next family, which uses the same names, cannot be judged by old
       output, and so that main can remove the folder. */
    DeleteFileA(input);
    DeleteFileA(cipher);
    DeleteFileA(output);
}

/* Texts with CR, LF and 0x1A through the text family, called through
   __stdcall pointers. */
static void round_trip_texts(void) {
    static const char key[] = "text key", text[] = "Line one\r\nline two\x1a";
    /* The text has 19 characters, so the cipher text takes 6 + 38 = 44 digits and a NUL. Both
       buffers are exactly as large as needed. */
    char cipher[KORIN_CIPHER_TEXT_SIZE(sizeof text - 1)], plain[sizeof text];
    char result_text[KORIN_RESULT_TEXT_SIZE];
    text_export("pencrypt")(text, cipher, key, result_text);
    CHECK(strcmp(result_text, "0") == 0 &&
          strlen(cipher) + 1 == KORIN_CIPHER_TEXT_SIZE(strlen(text)));
    text_export("pdecrypt")(cipher, plain, key, result_text);
    CHECK(strcmp(result_text, "0") == 0 && strcmp(plain, text) == 0);
    /* The letters differ in case only, which the comparison must ignore, while CR, LF and 0x1A
       have to match as they are. */
    text_export("pcompare")(cipher, "LINE ONE\r\nLINE TWO\x1a", key, result_text);
    CHECK(strcmp(result_text, "0") == 0);
    /* The new digit is still valid hexadecimal, so the text keeps its form and the expected result
       is -6. `plain` still holds the text decrypted above, so finding it empty shows that the DLL
       cleared it. This comes last because `cipher` is spoilt from here on. */
    cipher[1] = cipher[1] == '0' ? '1' : '0'; /* the checksum off by one */
    text_export("pdecrypt")(cipher, plain, key, result_text);
    CHECK(strcmp(result_text, "-6") == 0 && plain[0] == '\0');
}

int main(void) {
    /* Without this a missing DLL or a crash could open a dialog box, and an unattended run would
       wait for somebody to close it. */
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    HMODULE dll = LoadLibraryA("korin_encrypt.dll");
    if (dll == NULL) {
        fprintf(stderr, "LoadLibrary(korin_encrypt.dll) failed: error %lu\n", GetLastError());
        return 1;
    }
    /* Going on would mean calling through a NULL pointer, so a missing export ends the program
       here with the failure already printed. */
    if (!find_exports(dll)) return 1;
    check_export_directory(dll);
    check_version_resource(dll);

    char version[KORIN_VERSION_TEXT_SIZE];
    /* The fill shows up in the comparison if the function leaves any of the compared bytes
       unwritten, the closing NUL included. */
    memset(version, 'x', sizeof version);
    ((version_function)(void (*)(void))export_named("encrypt_version"))(version);
    CHECK(memcmp(version, "1.05 22/08/2000 PQT", KORIN_VERSION_TEXT_SIZE) == 0);

    char temp[MAX_PATH], folder[MAX_PATH];
    CHECK(GetTempPathA(sizeof temp, temp) > 0);
    /* GetTempPathA's result ends with a backslash, so none is added. The process id keeps runs at
       the same time apart. */
    snprintf(folder, sizeof folder, "%skorin-dll-host-%lu", temp, GetCurrentProcessId());
    CHECK(CreateDirectoryA(folder, NULL));

#if defined(__i386__)
    /* Nothing creates `missing`, which is what makes the file rows of check_conventions fail on
       their input. */
    char missing[MAX_PATH], output[MAX_PATH];
    snprintf(missing, sizeof missing, "%s\\missing", folder);
    snprintf(output, sizeof output, "%s\\output", folder);
    check_conventions(missing, output);
#endif
    round_trip_texts();

    /* Lone LF, LF before CR, and 0x1A in the middle are what Windows text mode would alter or take
       for the end of the file, so the bytes come back only if the DLL uses binary mode. */
    static const char text[] = "First line\r\nsecond line\n\rthird\x1a after the mark\r\n\r\n";
    char binary[3 * 256];
    /* Every byte value rising, then 256 NULs, then every value falling. A DLL that measured
       content as a C string would stop at the very first byte. */
    for (int i = 0; i < 256; ++i) {
        binary[i] = (char)i;
        binary[256 + i] = '\0';
        binary[512 + i] = (char)(255 - i);
    }
    /* 0 runs the integer family and 1 the text family, over the same four files. */
    for (int text_family = 0; text_family <= 1; ++text_family) {
        round_trip_file(folder, "text.txt", text, sizeof text - 1, text_family);
        round_trip_file(folder, "binary.bin", binary, sizeof binary, text_family);
        round_trip_file(folder, "empty", "", 0, text_family);
        round_trip_file(folder, "eof mark only", "\x1a", 1, text_family);
    }
    /* RemoveDirectoryA removes only an empty folder, so it relies on round_trip_file having
       deleted its files. */
    RemoveDirectoryA(folder);
    /* Unloading comes after the last call, because the addresses in `exports` are no longer valid
       once the DLL is unmapped. */
    CHECK(FreeLibrary(dll));

    return check_exit_status();
}
