/* Prints the SQL extensions' message for each operation's result codes, as
   "MESSAGE OPERATION CODE TEXT" lines, for the check that they are the C++
   API's messages. Codes the extensions report only as unexpected are left
   out. */
#include <stdio.h>

#include "korin_encrypt.h"
#include "sql_failures.h"

static void print_messages(const char *operation, enum korin_sql_failure (*failure)(int32_t)) {
    for (int32_t code = -6; code <= -1; ++code) {
        const enum korin_sql_failure found = failure(code);
        if (found != KORIN_SQL_UNEXPECTED_CODE) {
            printf("MESSAGE %s %d %s\n", operation, (int)code, korin_sql_message(found));
        }
    }
}

/* compare's codes are decrypt's, less "texts differ", which is no failure. */
static enum korin_sql_failure compare_failure(int32_t code) {
    return code == KORIN_COMPARE_DIFFERENT ? KORIN_SQL_UNEXPECTED_CODE
                                           : korin_sql_decrypt_failure(code);
}

/* The C++ API's code for a text that is not 6 + 2n hexadecimal digits
   (korin::not_a_cipher_text), which the extensions report before any call. */
#define NOT_A_CIPHER_TEXT 102

int main(void) {
    print_messages("encrypt", korin_sql_encrypt_failure);
    print_messages("decrypt", korin_sql_decrypt_failure);
    print_messages("compare", compare_failure);
    printf("MESSAGE decrypt %d %s\n", NOT_A_CIPHER_TEXT,
           korin_sql_message(KORIN_SQL_NOT_A_CIPHER_TEXT));
    printf("MESSAGE compare %d %s\n", NOT_A_CIPHER_TEXT,
           korin_sql_message(KORIN_SQL_NOT_A_CIPHER_TEXT));
    return 0;
}
