/* Runs one file operation of the library through its public header, for the
   whole-process timings of bench/time_files.sh:
     korin_file_tool encrypt|decrypt <input> <output> <key>
   Prints nothing on success; exits with 1 and the result code otherwise. */
#include <stdio.h>
#include <string.h>

#include "korin_encrypt.h"

int main(int argc, char **argv) {
    int32_t code = 0;
    if (argc != 5) {
        fprintf(stderr, "usage: %s encrypt|decrypt <input> <output> <key>\n", argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "encrypt") == 0) {
        encryptf(argv[2], argv[3], argv[4], &code);
    } else if (strcmp(argv[1], "decrypt") == 0) {
        decryptf(argv[2], argv[3], argv[4], &code);
    } else {
        fprintf(stderr, "unknown operation: %s\n", argv[1]);
        return 2;
    }
    if (code != KORIN_OK) {
        fprintf(stderr, "%s failed with result %d\n", argv[1], (int)code);
        return 1;
    }
    return 0;
}
