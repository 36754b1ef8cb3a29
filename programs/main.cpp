// korin-encrypt: the library's operations from a shell.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli.hpp"
#include "key_source.hpp"
#include "korin_encrypt.hpp"
#include "progress.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace korin::cli;

namespace {

constexpr const char *program = "korin-encrypt";
// Files from this size on show their progress on a terminal.
constexpr std::uintmax_t progress_threshold = 4 * 1024 * 1024;

constexpr const char *key_help =
    "The key (at least 5 bytes) is never taken from the command line. It comes from\n"
    "  --key-file FILE   the first line of FILE, without its line end\n"
    "  KORIN_KEY         the environment variable, when no key file is given\n"
    "  a prompt          on the terminal, without echo, when neither is given\n";

constexpr const char *exit_help =
    "Exit status:\n"
    "  0  success (compare: the texts are equal)\n"
    "  1  compare: the texts differ\n"
    "  2  wrong command line\n"
    "  3  no key, unreadable key file, or a key shorter than 5 bytes\n"
    "  4  the input cannot be read, is empty, or (a text) holds a NUL byte\n"
    "  5  the output cannot be written, or is the input file itself\n"
    "  6  checksum mismatch: wrong key, or damaged cipher text\n"
    "  7  unexpected failure\n";

struct Arguments {
    std::vector<std::string> positional;
    std::string key_file;
    bool progress = true;
};

struct Command {
    std::string_view name;
    std::string_view operands;  // usage after the options
    std::string_view summary;
    std::string_view details;
    bool file;
    std::size_t min_operands, max_operands;
    std::function<int(const Arguments &)> run;
};

std::string quoted(const fs::path &path) { return "'" + path.string() + "'"; }

// Standard input, in binary, without one trailing line end.
std::string read_standard_input() {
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

std::string text_operand(const Arguments &args, std::size_t index) {
    if (index < args.positional.size() && args.positional[index] != "-") {
        return args.positional[index];
    }
    return read_standard_input();
}

void write_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw Failure(exit_output, "cannot write to standard output");
    }
}

// One message and exit status per result code of a text operation.
[[noreturn]] void fail_text(const korin::error &error) {
    switch (error.result()) {
        case korin::embedded_nul:
            throw Failure(exit_input,
                          "the text holds a NUL byte, which a text cannot carry "
                          "(encrypt-file takes any bytes)");
        case -1:
        case -3:
            throw Failure(exit_key, "the key is shorter than 5 bytes");
        case -2:
            throw Failure(exit_input, "the cipher text is empty");
        case -4:
            throw Failure(exit_input, "the text is empty: there is nothing to encrypt");
        case -6:
            throw Failure(exit_checksum,
                          "checksum mismatch: the key is wrong or the cipher text is damaged");
        default:
            throw Failure(exit_unexpected, error.what());
    }
}

std::string why_unreadable(const fs::path &input, bool encrypting) {
    std::error_code error;
    if (fs::is_directory(input, error)) return ": it is a folder";
    if (std::FILE *file = std::fopen(input.string().c_str(), "rb")) {
        std::fclose(file);
        return encrypting ? ": a read failed, or it changed while being read" : ": a read failed";
    }
    return std::string(": ") + std::strerror(errno);
}

std::string why_unwritable(const fs::path &output) {
    std::error_code error;
    if (fs::is_directory(output, error)) return ": it is a folder";
    const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error)) return ": its folder does not exist";
#if !defined(_WIN32)
    // Opened without creating or emptying anything, only to learn why.
    const int probe = open(output.string().c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return std::string(": ") + std::strerror(errno);
    close(probe);
#endif
    return ": a write failed (is the disk full?)";
}

[[noreturn]] void fail_file(const korin::error &error, const fs::path &input,
                            const fs::path &output) {
    const bool encrypting = error.op() == korin::operation::encrypt_file;
    std::error_code ignored;
    switch (error.result()) {
        case korin::embedded_nul:
            throw Failure(exit_usage, "a path holds a NUL byte");
        case -1:
            throw Failure(exit_input, "cannot read the input file " + quoted(input) +
                                          why_unreadable(input, encrypting));
        case -2:
            if (fs::equivalent(input, output, ignored)) {
                throw Failure(exit_output, "the output " + quoted(output) +
                                               " is the input file itself; nothing was written");
            }
            throw Failure(exit_output, "cannot write the output file " + quoted(output) +
                                           why_unwritable(output));
        case -3:
            throw Failure(exit_key, "the key is shorter than 5 bytes");
        case -6:
            throw Failure(exit_checksum, "checksum mismatch: the key is wrong, or " +
                                             quoted(input) +
                                             " is damaged or no cipher-text file; " +
                                             quoted(output) + " was left empty");
        default:
            throw Failure(exit_unexpected, error.what());
    }
}

int run_encrypt(const Arguments &args) {
    Secret key;
    read_key(args.key_file, key);
    const std::string plain = text_operand(args, 0);
    try {
        write_line(korin::encrypt(plain, key.text()));
    } catch (const korin::error &error) {
        fail_text(error);
    }
    return exit_ok;
}

int run_decrypt(const Arguments &args) {
    Secret key;
    read_key(args.key_file, key);
    const std::string cipher = text_operand(args, 0);
    try {
        write_line(korin::decrypt(cipher, key.text()));
    } catch (const korin::error &error) {
        fail_text(error);
    }
    return exit_ok;
}

int run_compare(const Arguments &args) {
    Secret key;
    read_key(args.key_file, key);
    const std::string &cipher = args.positional[0];
    const std::string plain = text_operand(args, 1);
    bool equal = false;
    try {
        equal = korin::matches(cipher, plain, key.text());
    } catch (const korin::error &error) {
        fail_text(error);
    }
    write_line(equal ? "equal" : "different");
    return equal ? exit_ok : exit_differ;
}

// Output size of a successful call for an input of `input_size` bytes.
std::uintmax_t expected_output(bool encrypting, std::uintmax_t input_size) {
    if (encrypting) return 6 + 2 * input_size;
    return input_size > 6 ? (input_size - 6 + 1) / 2 : 0;
}

int run_file(const Arguments &args, bool encrypting) {
    Secret key;
    read_key(args.key_file, key);  // before anything touches the output
    const fs::path input = args.positional[0];
    const fs::path output = args.positional[1];
    std::error_code error;
    const std::uintmax_t input_size = fs::file_size(input, error);
    const bool show =
        !error && args.progress && input_size >= progress_threshold && stderr_is_terminal();
    ProgressDisplay progress(show, encrypting ? "encrypting" : "decrypting", output,
                             error ? 0 : expected_output(encrypting, input_size));
    try {
        if (encrypting) {
            korin::encrypt_file(input, output, key.text());
        } else {
            korin::decrypt_file(input, output, key.text());
        }
    } catch (const korin::error &failure) {
        progress.finish(false);
        fail_file(failure, input, output);
    }
    progress.finish(true);
    return exit_ok;
}

int run_version(const Arguments &) {
    write_line(korin::version());
    return exit_ok;
}

const std::vector<Command> &commands() {
    static const std::vector<Command> all = {
        {"encrypt", "[TEXT | -]", "encrypt a text; the cipher text goes to standard output",
         "Without TEXT, or with -, the text is read from standard input, less one\n"
         "trailing line end. The cipher text is 6 + 2n lowercase hexadecimal digits.\n",
         false, 0, 1, run_encrypt},
        {"decrypt", "[CIPHER | -]", "decrypt a cipher text; the text goes to standard output",
         "Without CIPHER, or with -, the cipher text is read from standard input, less\n"
         "one trailing line end. Bytes that decode to zero are not part of a text.\n",
         false, 0, 1, run_decrypt},
        {"compare", "CIPHER [TEXT | -]",
         "tell whether CIPHER holds TEXT, ignoring the case of ASCII letters",
         "Prints \"equal\" (exit status 0) or \"different\" (exit status 1). Without TEXT,\n"
         "or with -, the text is read from standard input, less one trailing line end,\n"
         "so that it need not appear on the command line.\n",
         false, 1, 2, run_compare},
        {"encrypt-file", "INPUT OUTPUT", "encrypt any file into a cipher-text file",
         "OUTPUT is created or replaced and holds 6 + 2n characters for n input bytes.\n"
         "On a terminal, files of 4 MiB or more show their progress on standard error\n"
         "(--no-progress turns that off). A failure leaves no partial OUTPUT: it is\n"
         "left empty, or untouched when INPUT cannot be opened.\n",
         true, 2, 2, [](const Arguments &args) { return run_file(args, true); }},
        {"decrypt-file", "INPUT OUTPUT", "decrypt a cipher-text file",
         "OUTPUT is created or replaced with the decrypted bytes. On a checksum mismatch\n"
         "(wrong key or damaged file) or any other failure it is left empty, or\n"
         "untouched when INPUT cannot be opened. On a terminal, files of 4 MiB or more\n"
         "show their progress on standard error (--no-progress turns that off).\n",
         true, 2, 2, [](const Arguments &args) { return run_file(args, false); }},
        {"version", "", "print the library's version text", "", false, 0, 0, run_version},
    };
    return all;
}

void print_program_help() {
    std::cout << "Usage: " << program << " COMMAND [OPTIONS] [ARGUMENTS]\n"
              << "       " << program << " --help | --version\n\n"
              << "Encrypts and decrypts texts and files in the korin_encrypt cipher-text format.\n"
              << "It is a legacy obfuscation format, not modern cryptography.\n\nCommands:\n";
    for (const Command &command : commands()) {
        std::string name(command.name);
        name.resize(14, ' ');
        std::cout << "  " << name << command.summary << '\n';
    }
    std::cout << "\nOptions of every command but version:\n"
              << "  --key-file FILE   read the key from the first line of FILE\n"
              << "  -h, --help        describe the command\n\n"
              << key_help << '\n'
              << exit_help << "\nRun '" << program << " COMMAND --help' for one command.\n";
}

void print_command_help(const Command &command) {
    std::cout << "Usage: " << program << ' ' << command.name
              << (command.name == "version" ? "" : " [--key-file FILE]")
              << (command.file ? " [--no-progress]" : "") << (command.operands.empty() ? "" : " ")
              << command.operands << "\n\n"
              << static_cast<char>(std::toupper(static_cast<unsigned char>(command.summary[0])))
              << command.summary.substr(1) << ".\n"
              << command.details;
    if (command.name != "version") std::cout << '\n' << key_help;
    std::cout << '\n' << exit_help;
}

std::string try_help(std::string_view command) {
    return "; see '" + std::string(program) + " " + std::string(command) + " --help'";
}

// Options and operands of one command; nullopt when help was printed.
std::optional<Arguments> parse(const Command &command, int argc, char **argv) {
    Arguments args;
    bool options_done = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            args.positional.emplace_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "-h" || arg == "--help") {
            print_command_help(command);
            return std::nullopt;
        } else if (command.name != "version" &&
                   (arg == "--key-file" || arg.substr(0, 11) == "--key-file=")) {
            if (arg == "--key-file") {
                if (++i == argc) throw Failure(exit_usage, "--key-file needs a file name");
                args.key_file = argv[i];
            } else {
                args.key_file = std::string(arg.substr(11));
            }
            if (args.key_file.empty()) throw Failure(exit_usage, "--key-file needs a file name");
        } else if (command.file && arg == "--no-progress") {
            args.progress = false;
        } else if (arg == "-k" || arg == "--key" || arg.substr(0, 6) == "--key=") {
            throw Failure(exit_usage,
                          "the key is never taken from the command line, where other users can "
                          "read it: use --key-file FILE or KORIN_KEY");
        } else {
            throw Failure(exit_usage,
                          "unknown option '" + std::string(arg) + "'" + try_help(command.name));
        }
    }
    const std::size_t count = args.positional.size();
    if (count < command.min_operands || count > command.max_operands) {
        throw Failure(exit_usage, std::string(count < command.min_operands ? "missing" : "extra") +
                                      " argument" + try_help(command.name));
    }
    return args;
}

int run(int argc, char **argv) {
    if (argc < 2) {
        std::cerr << "Usage: " << program << " COMMAND [OPTIONS] [ARGUMENTS]\n"
                  << "Run '" << program << " --help' for the commands.\n";
        return exit_usage;
    }
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help") {
        print_program_help();
        return exit_ok;
    }
    if (first == "--version") {
        std::cout << program << ' ' << KORIN_ENCRYPT_PROGRAM_VERSION << " (library "
                  << korin::version() << ")\n";
        return exit_ok;
    }
    for (const Command &command : commands()) {
        if (command.name != first) continue;
        try {
            const std::optional<Arguments> args = parse(command, argc - 2, argv + 2);
            return args ? command.run(*args) : exit_ok;
        } catch (Failure &failure) {
            failure.message = std::string(command.name) + ": " + failure.message;
            throw;
        }
    }
    throw Failure(exit_usage, "unknown command '" + std::string(first) + "'; see '" +
                                  std::string(program) + " --help'");
}

}  // namespace

int main(int argc, char **argv) {
    try {
        const int status = run(argc, argv);
        if (std::fflush(stdout) != 0) {
            std::cerr << program << ": cannot write to standard output\n";
            return exit_output;
        }
        return status;
    } catch (const Failure &failure) {
        std::cerr << program << ": " << failure.message << '\n';
        return failure.status;
    } catch (const std::exception &error) {
        std::cerr << program << ": unexpected failure: " << error.what() << '\n';
    } catch (...) {
        std::cerr << program << ": unexpected failure\n";
    }
    return exit_unexpected;
}
