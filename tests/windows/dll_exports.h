/* korin_encrypt.dll's eleven exports as a host that loads the DLL itself
   declares them: the three function types, and the names in ordinal order. */
#ifndef KORIN_TEST_DLL_EXPORTS_H
#define KORIN_TEST_DLL_EXPORTS_H

#include <stdint.h>

/* How a host declares the two families and the version function. */
typedef int32_t(__cdecl *integer_function)(const char *, char *, const char *, int32_t *);
typedef void(__stdcall *text_function)(const char *, char *, const char *, char *);
typedef void(__cdecl *version_function)(char *);

enum { export_count = 11 };

/* The exports in alphabetical order: ordinal = index + 1. */
enum export_ordinal {
    ordinal_compare = 1,
    ordinal_decrypt,
    ordinal_decryptf,
    ordinal_encrypt,
    ordinal_encrypt_version,
    ordinal_encryptf,
    ordinal_pcompare,
    ordinal_pdecrypt,
    ordinal_pdecryptf,
    ordinal_pencrypt,
    ordinal_pencryptf
};

static const char *const export_names[export_count] = {
    "compare",  "decrypt",  "decryptf",  "encrypt",  "encrypt_version", "encryptf",
    "pcompare", "pdecrypt", "pdecryptf", "pencrypt", "pencryptf"};

#endif
