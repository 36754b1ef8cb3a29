/* Runs one file operation of the library through its public header, for the
   whole-process timings of bench/time_files.sh:
     korin_file_tool [--rss] encrypt|decrypt <input> <output> <key>
   Prints nothing on success but, with --rss, the peak resident memory of the
   process in KiB; exits with 1 and prints the result code on failure. */
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include "korin_encrypt.h"

int main(int argc, char **argv) {
    int32_t code = 0;
    int report_rss = argc > 1 && strcmp(argv[1], "--rss") == 0;
    char **args = argv + report_rss;
    if (argc - report_rss != 5) {
        fprintf(stderr, "usage: %s [--rss] encrypt|decrypt <input> <output> <key>\n", argv[0]);
        return 2;
    }
    if (strcmp(args[1], "encrypt") == 0) {
        encryptf(args[2], args[3], args[4], &code);
    } else if (strcmp(args[1], "decrypt") == 0) {
        decryptf(args[2], args[3], args[4], &code);
    } else {
        fprintf(stderr, "unknown operation: %s\n", args[1]);
        return 2;
    }
    if (code != KORIN_OK) {
        fprintf(stderr, "%s failed with result %d\n", args[1], (int)code);
        return 1;
    }
    if (report_rss) {
        struct rusage usage;
        if (getrusage(RUSAGE_SELF, &usage) != 0) return 1;
        printf("%ld\n", (long)usage.ru_maxrss); /* KiB on Linux */
    }
    return 0;
}
