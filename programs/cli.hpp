// Shared pieces of the korin-encrypt program: exit statuses and the failure
// that ends a command with one message.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace korin::cli {

inline constexpr const char *program_name = "korin-encrypt";

// Exit statuses, as `korin-encrypt --help` documents them.
enum ExitStatus : int {
    exit_ok = 0,
    exit_differ = 1,      // compare: the texts differ
    exit_usage = 2,       // wrong command line
    exit_key = 3,         // no usable key
    exit_input = 4,       // input cannot be read, or a text is empty or holds a NUL byte
    exit_output = 5,      // output cannot be written, or is the input itself
    exit_checksum = 6,    // not a cipher text, wrong key or damaged cipher text
    exit_unexpected = 7,  // anything else: a fault of the program itself
};

// A path or name as messages show it: in single quotes.
inline std::string quoted(const std::string &text) {
    std::string shown(1, '\'');
    return shown.append(text).append(1, '\'');
}

// A size in help and messages: "4 KiB", "4 MiB", or bytes, from the constant
// that sets it.
inline std::string size_text(unsigned long long bytes) {
    if (bytes >= (1ull << 20) && bytes % (1ull << 20) == 0) {
        return std::to_string(bytes >> 20).append(" MiB");
    }
    if (bytes >= (1ull << 10) && bytes % (1ull << 10) == 0) {
        return std::to_string(bytes >> 10).append(" KiB");
    }
    return std::to_string(bytes).append(" bytes");
}

// The hint that ends a message about a wrong command line.
inline std::string see_help(std::string_view command) {
    std::string text("; see '");
    return text.append(program_name).append(1, ' ').append(command).append(" --help'");
}

// Ends the command (or, in a batch, one file): `message` goes to standard
// error as one line.
struct Failure {
    Failure(int status, std::string message) : status(status), message(std::move(message)) {}
    int status;
    std::string message;
};

// Ends the program by this signal, after everything in flight has stopped
// and the stack has unwound (the key is wiped).
struct EndedBySignal {
    int signal_number;
};

}  // namespace korin::cli
