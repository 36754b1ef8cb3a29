// The argument checks of text encryption and decryption: a short key or an
// empty text is refused before anything is written to the output.
#include <gtest/gtest.h>

#include "guarded_buffer.hpp"
#include "korin_encrypt.h"
#include "operations/operations.hpp"

namespace korin {
namespace {

std::int32_t encrypt(const char *plain, char *output, const char *key) {
    return encrypt_text(plain, output, key, 0);
}

struct RefusedCase {
    std::int32_t (*operation)(const char *, char *, const char *);
    const char *text;
    const char *key;
    std::int32_t code;
    const char *what;
};

constexpr RefusedCase refused_cases[] = {
    {encrypt, "text", "1234", KORIN_ENCRYPT_KEY_TOO_SHORT, "encryption, a key one byte short"},
    {encrypt, "text", "", KORIN_ENCRYPT_KEY_TOO_SHORT, "encryption, an empty key"},
    {encrypt, "", "1234", KORIN_ENCRYPT_KEY_TOO_SHORT, "encryption, the key checked first"},
    {encrypt, "", "12345", KORIN_ENCRYPT_PLAIN_EMPTY, "encryption, an empty text"},
    {decrypt_text, "260245dadde0", "1234", KORIN_DECRYPT_KEY_TOO_SHORT,
     "decryption, a key one byte short"},
    {decrypt_text, "", "1234", KORIN_DECRYPT_KEY_TOO_SHORT, "decryption, the key checked first"},
    {decrypt_text, "", "12345", KORIN_DECRYPT_CIPHER_EMPTY, "decryption, an empty cipher text"},
};

TEST(TextOperations, RefuseAShortKeyOrAnEmptyTextWithoutTouchingTheOutput) {
    for (const auto &[operation, text, key, code, what] : refused_cases) {
        SCOPED_TRACE(what);
        testing::GuardedBuffer output(32);
        EXPECT_EQ(operation(text, output.get(), key), code);
        EXPECT_TRUE(output.untouched());
    }
}

}  // namespace
}  // namespace korin
