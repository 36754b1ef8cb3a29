// The C++ header's file operations and decryption from a shell, for the
// table of output-safety cases (the same actions as core_file_tool).
#include <cstdio>
#include <cstring>
#include <string>

#include "korin_encrypt.hpp"

// Picks the action from the first argument and turns exceptions into exit statuses: 0 when the
// action ran, 1 when a file operation threw korin::error, 2 with the usage text when no form
// matches.
int main(int count, char **arguments) {
    const std::string command = count > 1 ? arguments[1] : "";
    try {
        if ((count == 5 || count == 6) &&
            (command == "encrypt-file" || command == "decrypt-file")) {
            if (command == "encrypt-file") {
                korin::encrypt_file(arguments[2], arguments[3], arguments[4]);
            } else {
                korin::decrypt_file(arguments[2], arguments[3], arguments[4]);
            }
            return 0;
        }
        if (count == 5 && command == "decrypt-code") {
            std::string cipher;
            // Takes two digits a step, so "4a6" gives the single byte 0x4a; testing hex[0] first
            // keeps hex[1] from being read past the terminator.
            for (const char *hex = arguments[2]; hex[0] && hex[1]; hex += 2) {
                cipher += static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16));
            }
            int code = 0;
            // Caught here rather than by the outer handler, because a refused cipher text is a
            // result to print with status 0, not a failed command. Without a throw, code stays 0.
            try {
                korin::decrypt(cipher, arguments[3],
                               std::strcmp(arguments[4], "lenient") == 0
                                   ? korin::lenient
                                   : korin::decrypt_options{});
            } catch (const korin::error &error) {
                code = error.result();
            }
            std::printf("result %d\n", code);
            return 0;
        }
    } catch (const korin::error &error) {
        std::fprintf(stderr, "failed %d %d\n%s\n", error.result(), error.reason().value(),
                     error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: cpp_file_tool encrypt-file|decrypt-file INPUT OUTPUT KEY [force]\n"
                 "       cpp_file_tool decrypt-code CIPHER_HEX KEY strict|lenient\n");
    return 2;
}
