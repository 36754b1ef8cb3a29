/* A host written in C: every export and every constant of the public header,
   used from C and checked against what the library does. Takes a folder for
   its scratch files. Exits non-zero on a fault. */
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "korin_encrypt.h"
#include "whole_file.h"

/* The guard is neither a letter, a hexadecimal digit nor a zero byte, so a stray write of cipher
   text, of test letters or of a terminator over it shows. Enumerators are used because C accepts
   them as array sizes. */
enum { guard = '#', longest_plain = 40 };

/* Serves the size checks and the file round trip; check_result_codes builds its own keys around
   the minimum length. */
static const char key[] = "c host key";

/* A plain text of n letters, none of them a zero byte. */
static void letters(char *text, size_t n) {
    /* The letters start again after 'z', so letter 26 is 'a'. The buffer needs n + 1 bytes, and n
       = 0 gives an empty string. */
    size_t i;
    for (i = 0; i < n; ++i) text[i] = (char)('a' + i % 26);
    text[n] = '\0';
}

/* Writes exactly two characters and no terminator, so a field can be replaced inside a longer
   string. Only the low 8 bits count: 0x100 is written as "00". */
static void write_hex_field(unsigned value, char *out) {
    static const char digits[] = "0123456789abcdef";
    out[0] = digits[(value >> 4) & 0xf];
    out[1] = digits[value & 0xf];
}

/* Takes lowercase digits only and does not check its input; 'c' gives 99 - 97 + 10 = 12. */
static unsigned read_hex_digit(char c) {
    return c <= '9' ? (unsigned)(c - '0') : (unsigned)(c - 'a' + 10);
}

/* A valid cipher text of odd length 6 + 2n + 1: the encryption of n + 1
   letters whose last field is replaced by one digit, the checksum mended. */
static void odd_length_cipher(size_t n, char *cipher) {
    /* Room for n + 1 letters and the terminator, so n may be at most longest_plain. */
    char plain[longest_plain + 2];
    int32_t code = 99;
    size_t last;
    unsigned addend, byte, checksum;
    letters(plain, n + 1);
    CHECK(encrypt(plain, cipher, key, &code) == KORIN_OK);
    /* The size macro counts the terminator, so one less is the length for n bytes, which is also
       the index of the next field: 12 for n = 3. */
    last = KORIN_CIPHER_TEXT_SIZE(n) - 1; /* where field n starts */
    /* Cipher byte minus plain byte leaves what the key and the position added, so the key rules
       need not be repeated here. The unsigned result may wrap: 16 - 100 is 172 modulo 256, and the
       masks below reduce it. */
    addend = read_hex_digit(cipher[last]) * 16 + read_hex_digit(cipher[last + 1]) -
             (unsigned char)plain[n];
    cipher[last] = 'f'; /* a lone digit, read as one field */
    /* The byte that a field of value 15 decodes to. With an addend of 172 that is 15 - 172, or 99
       modulo 256. */
    byte = (0xf - addend) & 0xff;
    /* If 'f' decodes to 0, then 'e' decodes to 255, so one replacement is enough. */
    if (byte == 0) { /* a zero byte would drop out of the text */
        cipher[last] = 'e';
        byte = (0xe - addend) & 0xff;
    }
    /* Cuts off the second digit of the last field, which makes the length odd. */
    cipher[last + 1] = '\0';
    checksum = read_hex_digit(cipher[0]) * 16 + read_hex_digit(cipher[1]);
    /* The checksum is treated as the sum of the plain bytes modulo 256: take out the old letter
       and add the new byte. From 0x10, 16 - 100 + 99 = 15 gives "0f". */
    write_hex_field((checksum - (unsigned char)plain[n] + byte) & 0xff, cipher);
}

/* KORIN_CIPHER_TEXT_SIZE(n) is what encrypt writes for n bytes, the NUL
   included; KORIN_PLAIN_TEXT_SIZE(L) what decrypt needs for L characters:
   a successful decryption of letters fills it to the last byte, and a failed
   one writes nothing past it. */
static void check_text_sizes(void) {
    /* The 8 spare bytes leave room for guards behind the longest text, so an overrun of a few
       bytes is found without leaving the array. */
    char plain[longest_plain + 2], cipher[KORIN_CIPHER_TEXT_SIZE(longest_plain + 1) + 8];
    char output[KORIN_PLAIN_TEXT_SIZE(sizeof cipher) + 8];
    size_t n, length;
    int32_t code = 99;
    for (n = 1; n <= longest_plain; ++n) {
        letters(plain, n);
        /* Filled afresh for each length, so the guard tested below cannot be covered by the text
           of an earlier round. */
        memset(cipher, guard, sizeof cipher);
        CHECK(encrypt(plain, cipher, key, &code) == KORIN_OK);
        /* The two checks bracket the size: the terminator must be the last byte that the macro
           counts, and the byte after it must be untouched. */
        CHECK(strlen(cipher) + 1 == KORIN_CIPHER_TEXT_SIZE(n));
        CHECK(cipher[KORIN_CIPHER_TEXT_SIZE(n)] == guard);
    }
    /* Goes through every length from 1 up to the cipher text of longest_plain letters. Each needs
       its own way of building a valid text: header only, whole fields, or a lone last digit. */
    for (length = 1; length <= KORIN_CIPHER_TEXT_SIZE(longest_plain) - 1; ++length) {
        const size_t size = KORIN_PLAIN_TEXT_SIZE(length);
        if (length <= 6) {
            /* These texts are written by hand because encrypt refuses an empty plain text and so
               cannot produce one without data. */
            memcpy(cipher, "000000", length); /* a header alone: checksum 0, no data */
            cipher[length] = '\0';
        } else if (length % 2 == 0) {
            /* Six header characters and two for each letter, so a length of 8 takes one letter. */
            letters(plain, (length - 6) / 2);
            CHECK(encrypt(plain, cipher, key, &code) == KORIN_OK);
        } else {
            /* Length 7 is n = 0, a single digit after the header; length 9 is n = 1. */
            odd_length_cipher((length - 7) / 2, cipher);
        }
        /* Checks the prepared text itself first, so a mistake in building it is not taken for one
           in decrypt. */
        CHECK(strlen(cipher) == length);
        memset(output, guard, sizeof output);
        CHECK(decrypt(cipher, output, key, &code) == KORIN_OK);
        /* strlen can measure the result because none of the prepared plain texts contains a zero
           byte. */
        CHECK(strlen(output) + 1 == size);
        CHECK(output[size] == guard);
        if (length > 6) { /* the same fields under a checksum one off */
            /* Adding one always changes the checksum, even at the top of its range:
               write_hex_field keeps 8 bits, so "ff" becomes "00". */
            write_hex_field(read_hex_digit(cipher[0]) * 16 + read_hex_digit(cipher[1]) + 1, cipher);
            memset(output, guard, sizeof output);
            CHECK(decrypt(cipher, output, key, &code) == KORIN_DECRYPT_CHECKSUM_MISMATCH);
            /* After a mismatch the caller must find an empty string. The bytes between it and the
               guard are left open and not tested. */
            CHECK(output[0] == '\0' && output[size] == guard);
        }
        /* Stops here so that one fault is not reported again for every longer text. */
        if (check_failures > 0) {
            fprintf(stderr, "  with a cipher text of %u characters\n", (unsigned)length);
            return;
        }
    }
}

/* The version text fills KORIN_VERSION_TEXT_SIZE bytes; a result text
   KORIN_RESULT_TEXT_SIZE bytes at the most. */
static void check_fixed_sizes(void) {
    char version[KORIN_VERSION_TEXT_SIZE + 4], result_text[KORIN_RESULT_TEXT_SIZE + 4];
    char cipher[KORIN_CIPHER_TEXT_SIZE(5)];
    memset(version, guard, sizeof version);
    encrypt_version(version);
    /* Compares a fixed number of bytes instead of stopping at a terminator, so the full size
       promised by the header is covered. */
    CHECK(memcmp(version, "1.05 22/08/2000 PQT", KORIN_VERSION_TEXT_SIZE) == 0);
    CHECK(version[KORIN_VERSION_TEXT_SIZE] == guard);

    memset(result_text, guard, sizeof result_text);
    /* An empty plain text is an easy way to get a negative code, which shows that the sign is
       written too. */
    pencrypt("", cipher, key, result_text);
    CHECK(strcmp(result_text, "-4") == 0 && result_text[KORIN_RESULT_TEXT_SIZE] == guard);
}

/* The types carry the calling convention as well as the arguments, so the tables below call each
   export just as the header declares it. In this shape the second argument is a buffer that the
   function fills. */
typedef int32_t(KORIN_ENCRYPT_CALL *writing_function)(const char *, char *, const char *,
                                                      int32_t *);
/* The text family returns nothing; its result arrives only through the last argument. */
typedef void(KORIN_ENCRYPT_TEXT_CALL *writing_text_function)(const char *, char *, const char *,
                                                             char *);
/* Here the second argument is only read. Besides compare this fits the file functions, whose two
   arguments are path names. */
typedef int32_t(KORIN_ENCRYPT_CALL *reading_function)(const char *, const char *, const char *,
                                                      int32_t *);
typedef void(KORIN_ENCRYPT_TEXT_CALL *reading_text_function)(const char *, const char *,
                                                             const char *, char *);

/* Both families gave `expected`: the integer one returned and stored it,
   the text one wrote it as text. */
static void check_both_families(const char *what, int32_t returned, int32_t stored,
                                const char *result_text, int32_t expected) {
    /* Wide enough for a sign and six digits; snprintf would cut a longer number short, and the
       comparison would then fail. */
    char expected_text[8];
    /* Remembered so that the case is named only if one of its own checks fails, not for an earlier
       failure. */
    const int before = check_failures;
    snprintf(expected_text, sizeof expected_text, "%d", (int)expected);
    CHECK(returned == expected);
    CHECK(stored == expected);
    CHECK(strcmp(result_text, expected_text) == 0);
    if (check_failures > before) fprintf(stderr, "  in case \"%s\"\n", what);
}

/* Every result code of every operation, from both families, under its name;
   a key of KORIN_MIN_KEY_LENGTH bytes is accepted, one byte less refused. */
static void check_result_codes(const char *folder) {
    char plain_path[4096], cipher_path[4096], output_path[4096], missing_path[4096];
    char damaged_path[4096], unwritable_path[4096];
    char cipher[KORIN_CIPHER_TEXT_SIZE(5)], damaged[KORIN_CIPHER_TEXT_SIZE(5)];
    char output[KORIN_PLAIN_TEXT_SIZE(KORIN_CIPHER_TEXT_SIZE(5) - 1)];
    /* The second array is one byte smaller: it holds one character less than the minimum, and its
       terminator. */
    char shortest_key[KORIN_MIN_KEY_LENGTH + 1], too_short_key[KORIN_MIN_KEY_LENGTH];
    char result_text[KORIN_RESULT_TEXT_SIZE];
    int32_t code = 99, returned;
    size_t i;

    memset(shortest_key, 'k', KORIN_MIN_KEY_LENGTH);
    shortest_key[KORIN_MIN_KEY_LENGTH] = '\0';
    memcpy(too_short_key, shortest_key, KORIN_MIN_KEY_LENGTH - 1);
    too_short_key[KORIN_MIN_KEY_LENGTH - 1] = '\0';
    snprintf(plain_path, sizeof plain_path, "%s/c_host.plain", folder);
    snprintf(cipher_path, sizeof cipher_path, "%s/c_host.cipher", folder);
    snprintf(output_path, sizeof output_path, "%s/c_host.out", folder);
    snprintf(damaged_path, sizeof damaged_path, "%s/c_host.damaged", folder);
    snprintf(missing_path, sizeof missing_path, "%s/c_host.missing", folder);
    /* The test never creates the folder "no folder", so opening an output file in it fails. */
    snprintf(unwritable_path, sizeof unwritable_path, "%s/no folder/c_host.out", folder);
    CHECK(write_whole_file(plain_path, "Hello", 5));
    /* This cipher text is the input of the decrypt and compare rows and the source of the damaged
       copy, so it must be made before the tables. */
    CHECK(encrypt("Hello", cipher, shortest_key, &code) == KORIN_OK);
    strcpy(damaged, cipher);
    /* Index 6 is the high digit of the first data field, just behind the header. The choice
       between '0' and '1' makes sure that the digit really changes. */
    damaged[6] = damaged[6] == '0' ? '1' : '0'; /* one byte off by 16: a checksum mismatch */
    CHECK(write_whole_file(damaged_path, damaged, strlen(damaged)));
    /* Creates the cipher file in advance, so the decryptf rows have an input. */
    CHECK(encryptf(plain_path, cipher_path, shortest_key, &code) == KORIN_OK);

    {
        /* The rows point to local arrays such as `cipher`, so the table is filled at run time,
           after those arrays have their contents. Each row pairs the two forms of one operation
           with the code expected from both. */
        const struct {
            const char *what;
            writing_function integer;
            writing_text_function text;
            const char *input, *key;
            int32_t code;
        } cases[] = {
            {"encrypt", encrypt, pencrypt, "Hello", shortest_key, KORIN_OK},
            {"encrypt, short key", encrypt, pencrypt, "Hello", too_short_key,
             KORIN_ENCRYPT_KEY_TOO_SHORT},
            {"encrypt, empty text", encrypt, pencrypt, "", shortest_key, KORIN_ENCRYPT_PLAIN_EMPTY},
            {"decrypt", decrypt, pdecrypt, cipher, shortest_key, KORIN_OK},
            {"decrypt, short key", decrypt, pdecrypt, cipher, too_short_key,
             KORIN_DECRYPT_KEY_TOO_SHORT},
            {"decrypt, empty cipher text", decrypt, pdecrypt, "", shortest_key,
             KORIN_DECRYPT_CIPHER_EMPTY},
            {"decrypt, damaged", decrypt, pdecrypt, damaged, shortest_key,
             KORIN_DECRYPT_CHECKSUM_MISMATCH},
        };
        for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            /* Takes the output of either operation, cipher text or plain text; the two sizes
               together are more than either needs. */
            char written[sizeof cipher + sizeof output];
            /* Preset before each call, so a function that returns its code but does not store it
               leaves 99 behind and fails the check. */
            code = 99;
            returned = cases[i].integer(cases[i].input, written, cases[i].key, &code);
            cases[i].text(cases[i].input, written, cases[i].key, result_text);
            check_both_families(cases[i].what, returned, code, result_text, cases[i].code);
        }
    }
    {
        /* The order of the file rows matters, since they share files on disk. "HELLO" must match
           the encrypted "Hello", so compare ignores case; "Help!" has the same length, so only its
           characters can make it differ. */
        const struct {
            const char *what;
            reading_function integer;
            reading_text_function text;
            const char *first, *second, *key;
            int32_t code;
        } cases[] = {
            {"compare", compare, pcompare, cipher, "HELLO", shortest_key, KORIN_OK},
            {"compare, different", compare, pcompare, cipher, "Help!", shortest_key,
             KORIN_COMPARE_DIFFERENT},
            {"compare, short key", compare, pcompare, cipher, "Hello", too_short_key,
             KORIN_DECRYPT_KEY_TOO_SHORT},
            {"compare, empty cipher text", compare, pcompare, "", "Hello", shortest_key,
             KORIN_DECRYPT_CIPHER_EMPTY},
            {"compare, damaged", compare, pcompare, damaged, "Hello", shortest_key,
             KORIN_DECRYPT_CHECKSUM_MISMATCH},
            {"encryptf", encryptf, pencryptf, plain_path, cipher_path, shortest_key, KORIN_OK},
            {"decryptf", decryptf, pdecryptf, cipher_path, output_path, shortest_key, KORIN_OK},
            {"decryptf, missing input", decryptf, pdecryptf, missing_path, output_path,
             shortest_key, KORIN_FILE_INPUT_FAILED},
            {"decryptf, unwritable output", decryptf, pdecryptf, cipher_path, unwritable_path,
             shortest_key, KORIN_FILE_OUTPUT_FAILED},
            {"decryptf, short key", decryptf, pdecryptf, cipher_path, output_path, too_short_key,
             KORIN_FILE_KEY_TOO_SHORT},
            {"decryptf, damaged", decryptf, pdecryptf, damaged_path, output_path, shortest_key,
             KORIN_FILE_CHECKSUM_MISMATCH},
            /* The refused encryptions last: a short key empties the output. */
            {"encryptf, missing input", encryptf, pencryptf, missing_path, cipher_path,
             shortest_key, KORIN_FILE_INPUT_FAILED},
            {"encryptf, unwritable output", encryptf, pencryptf, plain_path, unwritable_path,
             shortest_key, KORIN_FILE_OUTPUT_FAILED},
            {"encryptf, short key", encryptf, pencryptf, plain_path, cipher_path, too_short_key,
             KORIN_FILE_KEY_TOO_SHORT},
        };
        for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
            code = 99;
            returned = cases[i].integer(cases[i].first, cases[i].second, cases[i].key, &code);
            /* Runs on the same paths straight after the integer form, so each file operation must
               also succeed, or fail in the same way, a second time. */
            cases[i].text(cases[i].first, cases[i].second, cases[i].key, result_text);
            check_both_families(cases[i].what, returned, code, result_text, cases[i].code);
        }
    }
}

/* A binary file comes back byte for byte through either family. */
static void check_file_round_trip(const char *folder) {
    /* Zero, line-end and high bytes would be lost or changed by string functions, by text-mode
       files or by sign extension. The literal adds a terminator, hence sizeof content - 1 = 5
       bytes. */
    static const char content[] = "\0\r\n\x80\xff";
    char input_path[4096], cipher_path[4096], output_path[4096];
    char result_text[KORIN_RESULT_TEXT_SIZE];
    size_t size = 0;
    char *back;
    int32_t code = 99;
    /* These names differ from those in check_result_codes, so neither check depends on files the
       other has left. */
    snprintf(input_path, sizeof input_path, "%s/c_host.bin", folder);
    snprintf(cipher_path, sizeof cipher_path, "%s/c_host.bin.cipher", folder);
    snprintf(output_path, sizeof output_path, "%s/c_host.bin.back", folder);
    CHECK(write_whole_file(input_path, content, sizeof content - 1));

    CHECK(encryptf(input_path, cipher_path, key, &code) == KORIN_OK && code == KORIN_OK);
    back = read_whole_file(cipher_path, &size);
    /* The file holds no terminator but the macro counts one, hence the + 1: 5 bytes make 6 + 10 =
       16 characters and a size of 17. */
    CHECK(back != NULL && size + 1 == KORIN_CIPHER_TEXT_SIZE(sizeof content - 1));
    /* The buffer from read_whole_file is released here before `back` is used again; free accepts
       the null pointer of a failed read. */
    free(back);
    CHECK(decryptf(cipher_path, output_path, key, &code) == KORIN_OK);
    back = read_whole_file(output_path, &size);
    /* The size is compared before the contents, so memcmp does not run past a file that came back
       too short. */
    CHECK(back != NULL && size == sizeof content - 1 && memcmp(back, content, size) == 0);
    free(back);

    /* The text family uses the same paths again, so it must also replace output files that already
       exist. */
    pencryptf(input_path, cipher_path, key, result_text);
    CHECK(strcmp(result_text, "0") == 0);
    pdecryptf(cipher_path, output_path, key, result_text);
    CHECK(strcmp(result_text, "0") == 0);
    back = read_whole_file(output_path, &size);
    CHECK(back != NULL && size == sizeof content - 1 && memcmp(back, content, size) == 0);
    free(back);
}

int main(int argc, char **argv) {
    /* Without an argument the scratch files go into the current folder. The folder must already
       exist, as nothing here creates it. */
    const char *folder = argc > 1 ? argv[1] : ".";
    check_text_sizes();
    check_fixed_sizes();
    check_result_codes(folder);
    check_file_round_trip(folder);
    /* A failed check does not end the run, so all four groups are carried out before the exit
       status is formed. */
    return check_exit_status();
}
