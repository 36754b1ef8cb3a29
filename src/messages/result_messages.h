/* What each operation means by each of its result codes, and by the codes of
   an argument refused before the library sees it: the one table of result
   messages, which korin_safe_result_message hands to every host. Callable
   from C (the SQL extensions) and C++; nothing here allocates. */
#ifndef KORIN_MESSAGES_RESULT_MESSAGES_H
#define KORIN_MESSAGES_RESULT_MESSAGES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The message of `code` for `operation` (KORIN_SAFE_ENCRYPT ...), static; NULL
   for a code the operation never gives. */
const char *korin_result_message(int operation, int32_t code);
/* "encrypt" ... "decrypt_file"; NULL for any other number. */
const char *korin_operation_name(int operation);

#ifdef __cplusplus
}
#endif

#endif
