#include "commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "cli.hpp"
#include "key_source.hpp"
#include "korin_encrypt.hpp"
#include "messages.hpp"

namespace fs = std::filesystem;

namespace korin::cli {

namespace {

// Standard input, in binary, without one trailing line end.
std::string read_standard_input(std::string_view what) {
    if (isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s: reading the %.*s from standard input; end it with Ctrl-D\n",
                     program_name, static_cast<int>(what.size()), what.data());
    }
    std::string text;
    char block[64 * 1024];
    // A short read means end of input: on a terminal, reading on after it
    // would wait for a second end-of-file.
    for (std::size_t got = sizeof block; got == sizeof block;) {
        got = std::fread(block, 1, sizeof block, stdin);
        text.append(block, got);
    }
    if (std::ferror(stdin)) throw Failure(exit_input, "cannot read standard input");
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

std::string text_operand(const Arguments &args, std::size_t index, std::string_view what) {
    if (index < args.operands.size() && args.operands[index] != "-") return args.operands[index];
    return read_standard_input(what);
}

// A cipher text as given, less surrounding white space; refused unless it
// is 6 + 2n hexadecimal digits, or --lenient is given.
std::string cipher_operand(const Arguments &args, std::size_t index) {
    const std::string operand = text_operand(args, index, "cipher text");
    std::size_t start = 0, length = 0;
    korin_trim_white_space(operand.data(), operand.size(), &start, &length);
    std::string text = operand.substr(start, length);
    if (!args.lenient && !text.empty()) {
        korin_cipher_text_fault fault;
        if (korin_check_cipher_text(text.data(), text.size(), &fault) !=
            KORIN_CIPHER_TEXT_WELL_FORMED) {
            throw Failure(exit_checksum, "not a cipher text: " + describe(fault, false) +
                                             " (--lenient decodes it anyway)");
        }
    }
    return text;
}

void write_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw Failure(exit_output, "cannot write to standard output");
    }
}

std::string hex_byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

}  // namespace

int run_encrypt(const Arguments &args) {
    Secret key;
    read_key(args.key_file, KeyUse::encrypting, key);
    const std::string plain = text_operand(args, 0, "text");
    try {
        write_line(korin::encrypt(plain, key.view()));
    } catch (const korin::error &error) {
        throw text_failure(error);
    }
    return exit_ok;
}

int run_decrypt(const Arguments &args) {
    Secret key;
    read_key(args.key_file, KeyUse::decrypting, key);
    const std::string cipher = cipher_operand(args, 0);
    try {
        // cipher_operand has checked the form already, with the program's hint.
        write_line(korin::decrypt(cipher, key.view(), korin::lenient));
    } catch (const korin::error &error) {
        throw text_failure(error);
    }
    return exit_ok;
}

int run_compare(const Arguments &args) {
    Secret key;
    if (args.operands[0] == "-" && (args.operands.size() == 1 || args.operands[1] == "-")) {
        throw Failure(exit_usage, "CIPHER and TEXT cannot both come from standard input");
    }
    read_key(args.key_file, KeyUse::decrypting, key);
    const std::string cipher = cipher_operand(args, 0);
    const std::string plain = text_operand(args, 1, "text");
    bool equal = false;
    try {
        equal = korin::matches(cipher, plain, key.view(), korin::lenient);
    } catch (const korin::error &error) {
        throw text_failure(error);
    }
    write_line(equal ? "equal" : "different");
    return equal ? exit_ok : exit_differ;
}

int run_inspect(const Arguments &args) {
    const std::string &operand = args.operands[0];
    korin_cipher_text_check check;
    korin_cipher_text_check_init(&check);
    std::error_code error;
    const bool from_file = operand == "-" || fs::exists(operand, error);
    if (from_file) {
        const int file =
            operand == "-" ? STDIN_FILENO : open(operand.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0 || fs::is_directory(operand, error)) {
            throw Failure(exit_input, "cannot read '" + operand + "': " +
                                          (file < 0 ? std::strerror(errno) : "it is a folder"));
        }
        char block[64 * 1024];
        for (ssize_t got; (got = read(file, block, sizeof block)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw Failure(exit_input, "cannot read '" + operand + "'");
            korin_cipher_text_check_add(&check, block, static_cast<std::size_t>(got));
        }
        if (file != STDIN_FILENO) close(file);
    } else {
        korin_cipher_text_check_add(&check, operand.data(), operand.size());
    }
    korin_cipher_text_fault fault;
    const bool well_formed =
        korin_cipher_text_check_fault(&check, &fault) == KORIN_CIPHER_TEXT_WELL_FORMED;
    std::string report =
        std::string(from_file ? "file" : "text") + ": " +
        (well_formed ? "a well-formed cipher text"
                     : "not a well-formed cipher text: " + describe(fault, from_file)) +
        "\ncharacters: " + std::to_string(check.length);
    if (well_formed) {
        report += "\nplain length: " +
                  std::to_string((check.length - KORIN_CIPHER_TEXT_HEADER_DIGITS) / 2) +
                  " bytes\nchecksum: " + hex_byte(korin_cipher_text_check_header_field(&check, 0)) +
                  "\nkey offset: " + hex_byte(korin_cipher_text_check_header_field(&check, 1)) +
                  "\ncounter start: " + hex_byte(korin_cipher_text_check_header_field(&check, 2));
    }
    write_line(report);
    return well_formed ? exit_ok : exit_checksum;
}

int run_version(const Arguments &) {
    write_line(korin::version());
    return exit_ok;
}

}  // namespace korin::cli
