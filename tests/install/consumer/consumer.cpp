// Uses the installed C++ header: a round trip, a comparison and a failure.
#include <korin_encrypt.hpp>

#include <cstdio>

// Checks that the installed header and library work together, and exits with 1 at the first result
// that is not as expected.
int main() {
    const char *key = "installed key";
    const std::string cipher = korin::encrypt("installed text", key);
    // The size macro counts the closing NUL, which size() does not. The comparison must ignore
    // letter case.
    if (cipher.size() + 1 != KORIN_CIPHER_TEXT_SIZE(14) ||
        korin::decrypt(cipher, key) != "installed text" ||
        !korin::matches(cipher, "INSTALLED TEXT", key)) {
        std::puts("round trip failed");
        return 1;
    }
    try {
        korin::encrypt("", key);
        std::puts("an empty text was accepted");
        return 1;
    } catch (const korin::error &error) {
        // Any other code is a failure too, though it prints nothing.
        if (error.result() != KORIN_ENCRYPT_PLAIN_EMPTY) return 1;
    }
    std::printf("C++ consumer: %s\n", korin::version().c_str());
    return 0;
}
