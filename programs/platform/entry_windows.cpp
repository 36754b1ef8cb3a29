#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/entry.hpp"

// The arguments as Windows gives them, in UTF-16, become UTF-8, the
// encoding of every text inside the program (paths among them).
int wmain(int argc, wchar_t **argv) {
    // The standard streams carry bytes: no CR before LF, no end at Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(length > 1 ? static_cast<std::size_t>(length - 1) : 0, '\0');
        if (length > 1) {
            WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &argument[0], length, nullptr, nullptr);
        }
        arguments.push_back(std::move(argument));
    }
    std::vector<char *> pointers;
    for (std::string &argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return korin::cli::run_program(argc, pointers.data());
}
