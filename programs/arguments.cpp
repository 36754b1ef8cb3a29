#include "arguments.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "commands.hpp"
#include "key_source.hpp"
#include "korin_encrypt.hpp"

namespace korin::cli {

namespace {

// The options, each taken by some of the commands.
enum Option : unsigned {
    key_file = 1,
    no_progress = 2,
    output_dir = 4,
    jobs = 8,
    lenient = 16,
    force = 32,
};

struct OptionHelp {
    Option option;
    std::string_view name;  // as typed, without its value
    std::string_view usage;
    std::string_view help;
    std::string_view commands;  // which take it, for the program's help
};
constexpr OptionHelp option_help[] = {
    {key_file, "--key-file", "--key-file FILE", "read the key from the first line of FILE",
     "commands with a key"},
    {output_dir, "--output-dir", "--output-dir DIR",
     "take several INPUTs and write each output into DIR", "file commands"},
    {jobs, "--jobs", "--jobs N", "work on up to N files at once (default: one per processor)",
     "file commands"},
    {no_progress, "--no-progress", "--no-progress", "show no progress on a terminal",
     "file commands"},
    {force, "--force", "--force",
     "replace an OUTPUT that has other hard links (they keep the old content)", "file commands"},
    {lenient, "--lenient", "--lenient",
     "decode a text that is not 6 + 2n hex digits anyway, by field rules", "decrypt, compare"},
};

struct ExitHelp {
    int status;
    std::string_view meaning;
};

struct Command {
    std::string_view name;
    std::string_view operands;  // usage after the options
    std::string_view summary;
    std::string_view details;
    unsigned options;
    std::size_t min_operands, max_operands;
    std::vector<ExitHelp> exits;  // besides 2 (wrong command line) and 7 (unexpected)
    int (*run)(const Arguments &);
};

constexpr std::string_view key_exit =
    "no key, an unreadable key file or one longer than 4 KiB, an empty KORIN_KEY,\n"
    "     or a key shorter than 5 bytes";
constexpr std::string_view encrypting_key_exit =
    "no key, an unreadable key file or one longer than 4 KiB, an empty KORIN_KEY,\n"
    "     a key shorter than 5 bytes, or two prompt answers that differ";

const std::vector<Command> &commands() {
    static const std::vector<Command> all = {
        {"encrypt",
         "[--] [TEXT | -]",
         "encrypt a text; the cipher text goes to standard output",
         "Without TEXT, or with -, the text is read from standard input, less one\n"
         "trailing line end. The cipher text is 6 + 2n lowercase hexadecimal digits.\n",
         key_file,
         0,
         1,
         {{0, "the cipher text was written"},
          {3, encrypting_key_exit},
          {4, "the text is empty, holds a NUL byte, or standard input cannot be read"},
          {5, "standard output cannot be written"}},
         run_encrypt},
        {"decrypt",
         "[--] [CIPHER | -]",
         "decrypt a cipher text; the text goes to standard output",
         "Without CIPHER, or with -, the cipher text is read from standard input.\n"
         "White space around it is dropped; anything but 6 + 2n hexadecimal digits\n"
         "(either case) is refused unless --lenient is given. Bytes that decode to\n"
         "zero are not part of a text.\n",
         key_file | lenient,
         0,
         1,
         {{0, "the text was written"},
          {3, key_exit},
          {4, "the cipher text is empty, or standard input cannot be read"},
          {5, "standard output cannot be written"},
          {6, "not a cipher text, or checksum mismatch: wrong key or damaged cipher text"}},
         run_decrypt},
        {"compare",
         "[--] CIPHER [TEXT | -]",
         "tell whether CIPHER holds TEXT, ignoring the case of ASCII letters",
         "Prints \"equal\" or \"different\". Without TEXT, or with -, the text is read\n"
         "from standard input, less one trailing line end, so that it need not appear\n"
         "on the command line. CIPHER is taken as decrypt takes it.\n",
         key_file | lenient,
         1,
         2,
         {{0, "the texts are equal"},
          {1, "the texts differ"},
          {3, key_exit},
          {4, "the cipher text is empty, or standard input cannot be read"},
          {5, "standard output cannot be written"},
          {6, "not a cipher text, or checksum mismatch: wrong key or damaged cipher text"}},
         run_compare},
        {"encrypt-file",
         "[--] INPUT OUTPUT\n--output-dir DIR [--] INPUT...",
         "encrypt any file into a cipher-text file",
         "OUTPUT holds 6 + 2n characters for n input bytes. It is written as a file\n"
         "without a name in its folder, readable by its owner only, and named only\n"
         "after success, so a failure or an interruption leaves OUTPUT as it was. A\n"
         "replaced OUTPUT of the caller's keeps its permissions (never setuid, setgid\n"
         "or sticky); a new one follows the umask. INPUT - is standard input, OUTPUT -\n"
         "is standard output; a FIFO or a device is written directly. Another user's\n"
         "file, FIFO or link in a folder all can write to (as /tmp) is refused.\n"
         "With --output-dir DIR, each INPUT NAME becomes DIR/NAME.korin; a failed file\n"
         "does not stop the others, and the exit status is that of the first failed\n"
         "file in the order given. On a terminal, progress shows on standard error for\n"
         "several files or 4 MiB and more (--no-progress turns it off).\n",
         key_file | no_progress | output_dir | jobs | force,
         1,
         SIZE_MAX,
         {{0, "every output was written"},
          {3, encrypting_key_exit},
          {4, "an input cannot be read, or is a folder"},
          {5, "an output cannot be written, is a folder, or is the input itself"}},
         run_encrypt_file},
        {"decrypt-file",
         "[--] INPUT OUTPUT\n--output-dir DIR [--] INPUT...",
         "decrypt a cipher-text file",
         "OUTPUT is written as a file without a name in its folder, readable by its\n"
         "owner only, and named only when the checksum matches, so a wrong key, a\n"
         "damaged file or an interruption leaves it as it was. A new OUTPUT stays\n"
         "readable by its owner only; a replaced one of the caller's keeps its\n"
         "permissions (never setuid, setgid or sticky). INPUT - is standard input,\n"
         "OUTPUT - is standard output (there, the bytes arrive before the checksum is\n"
         "checked). Another user's file, FIFO or link in a folder all can write to (as\n"
         "/tmp) is refused.\n"
         "With --output-dir DIR, NAME.korin becomes DIR/NAME, any other NAME\n"
         "DIR/NAME.decrypted; a failed file does not stop the others, and the exit\n"
         "status is that of the first failed file in the order given. On a terminal,\n"
         "progress shows on standard error for several files or 4 MiB and more\n"
         "(--no-progress turns it off).\n",
         key_file | no_progress | output_dir | jobs | force,
         1,
         SIZE_MAX,
         {{0, "every output was written"},
          {3, key_exit},
          {4, "an input cannot be read, or is a folder"},
          {5, "an output cannot be written, is a folder, or is the input itself"},
          {6, "checksum mismatch: wrong key, or a damaged or no cipher-text file"}},
         run_decrypt_file},
        {"inspect",
         "[--] FILE | TEXT | -",
         "tell whether a file or text is a well-formed cipher text; no key needed",
         "Prints the first fault (a trailing line end, an odd length, a character that\n"
         "is not a hexadecimal digit, fewer than six characters) or, for a well-formed\n"
         "cipher text, its plain length and the three header fields. An argument that\n"
         "names an existing file is read as that file; - reads standard input as is.\n",
         0,
         1,
         1,
         {{0, "a well-formed cipher text"},
          {4, "the file cannot be read"},
          {5, "standard output cannot be written"},
          {6, "not a well-formed cipher text"}},
         run_inspect},
        {"version",
         "",
         "print the library's version text",
         "",
         0,
         0,
         0,
         {{0, "the version was written"}, {5, "standard output cannot be written"}},
         run_version},
    };
    return all;
}

constexpr std::string_view program_exits =
    "Exit status:\n"
    "  0  success (compare: the texts are equal; inspect: a well-formed cipher text)\n"
    "  1  compare: the texts differ\n"
    "  2  wrong command line\n"
    "  3  no usable key: none given, an unreadable key file or one longer than 4 KiB,\n"
    "     an empty KORIN_KEY, a key shorter than 5 bytes, or two prompt answers that\n"
    "     differ\n"
    "  4  an input cannot be read or is a folder, or a text is empty or holds a NUL\n"
    "     byte (empty files are fine)\n"
    "  5  an output cannot be written, is a folder, or is the input file itself\n"
    "  6  not a cipher text, or checksum mismatch: wrong key or damaged cipher text\n"
    "  7  unexpected failure\n"
    "With several files the status is that of the first failed file.\n";

constexpr std::string_view double_dash =
    "  --                what follows is an argument even if it begins with -\n";

void print_program_help() {
    std::cout << "Usage: " << program_name << " COMMAND [OPTIONS] [--] [ARGUMENTS]\n"
              << "       " << program_name << " --help | --version\n\n"
              << "Encrypts and decrypts texts and files in the korin_encrypt cipher-text format.\n"
              << "It is a legacy obfuscation format, not modern cryptography.\n\nCommands:\n";
    for (const Command &command : commands()) {
        std::string name(command.name);
        name.resize(14, ' ');
        std::cout << "  " << name << command.summary << '\n';
    }
    std::cout << "\nOptions:\n";
    for (const OptionHelp &option : option_help) {
        std::string usage(option.usage);
        usage.resize(18, ' ');
        std::cout << "  " << usage << option.help << "\n                    (" << option.commands
                  << ")\n";
    }
    std::cout << "  -h, --help        describe the program, or the command before it\n"
              << double_dash << '\n'
              << key_help << '\n'
              << program_exits << "\nRun '" << program_name
              << " COMMAND --help' for one command and its options.\n";
}

void print_command_help(const Command &command) {
    // One usage line per form of the command.
    std::string_view forms = command.operands;
    for (const char *lead = "Usage: "; lead; lead = forms.empty() ? nullptr : "       ") {
        const std::string_view form = forms.substr(0, forms.find('\n'));
        forms.remove_prefix(std::min(forms.size(), form.size() + 1));
        std::cout << lead << program_name << ' ' << command.name
                  << (command.options ? " [OPTIONS]" : "") << (form.empty() ? "" : " ") << form
                  << '\n';
    }
    std::cout << '\n'
              << static_cast<char>(std::toupper(static_cast<unsigned char>(command.summary[0])))
              << command.summary.substr(1) << ".\n"
              << command.details << "\nOptions:\n";
    for (const OptionHelp &option : option_help) {
        if (!(command.options & option.option)) continue;
        std::string usage(option.usage);
        usage.resize(18, ' ');
        std::cout << "  " << usage << option.help << '\n';
    }
    std::cout << "  -h, --help        show this help\n" << double_dash;
    if (command.options & key_file) std::cout << '\n' << key_help;
    std::vector<ExitHelp> exits = command.exits;
    exits.push_back({2, "wrong command line"});
    exits.push_back({7, "unexpected failure"});
    std::cout << "\nExit status:\n";
    for (int status = 0; status <= exit_unexpected; ++status) {
        for (const ExitHelp &exit : exits) {
            if (exit.status == status) std::cout << "  " << status << "  " << exit.meaning << '\n';
        }
    }
}

std::string see_help(std::string_view command) {
    return "; see '" + std::string(program_name) + " " + std::string(command) + " --help'";
}

// The name of an option the program knows, for messages: an unknown
// argument is never repeated, since it could be a key.
std::optional<std::string_view> known_option(std::string_view arg) {
    const std::string_view name = arg.substr(0, arg.find('='));
    for (const OptionHelp &option : option_help) {
        if (option.name == name) return option.name;
    }
    return std::nullopt;
}

// The value of an option given as "--name VALUE" or "--name=VALUE".
std::string option_value(std::string_view arg, std::string_view name, int &i, int argc,
                         char **argv) {
    std::string value;
    if (arg.size() > name.size()) {
        value = std::string(arg.substr(name.size() + 1));
    } else if (++i < argc) {
        value = argv[i];
    }
    if (value.empty()) {
        const std::string_view what = name == "--jobs" ? "a number" : "a name";
        throw Failure(exit_usage, std::string(name) + " needs " + std::string(what));
    }
    return value;
}

bool takes(const Command &command, Option option, std::string_view arg, std::string_view name) {
    return (command.options & option) &&
           (arg == name || (arg.starts_with(name) && arg[name.size()] == '='));
}

// Options and operands of one command; nullopt when help was printed.
std::optional<Arguments> parse(const Command &command, int argc, char **argv) {
    Arguments args;
    args.command = command.name;
    bool options_done = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            args.operands.emplace_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "-h" || arg == "--help") {
            print_command_help(command);
            return std::nullopt;
        } else if (takes(command, key_file, arg, "--key-file")) {
            args.key_file = option_value(arg, "--key-file", i, argc, argv);
        } else if (takes(command, output_dir, arg, "--output-dir")) {
            args.output_dir = option_value(arg, "--output-dir", i, argc, argv);
        } else if (takes(command, jobs, arg, "--jobs")) {
            const std::string value = option_value(arg, "--jobs", i, argc, argv);
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), args.jobs);
            if (error != std::errc() || end != value.data() + value.size() || args.jobs == 0 ||
                args.jobs > 1024) {
                throw Failure(exit_usage, "--jobs needs a number from 1 to 1024");
            }
        } else if (takes(command, no_progress, arg, "--no-progress")) {
            args.progress = false;
        } else if (takes(command, lenient, arg, "--lenient")) {
            args.lenient = true;
        } else if (takes(command, force, arg, "--force")) {
            args.force = true;
        } else if (arg.starts_with("-k") || arg.starts_with("--key")) {
            throw Failure(exit_usage,
                          "the key is never taken from the command line, where other users can "
                          "read it: use --key-file FILE or KORIN_KEY");
        } else if (const auto name = known_option(arg)) {
            throw Failure(exit_usage, std::string(*name) + " is not an option of " +
                                          std::string(command.name) + see_help(command.name));
        } else {
            throw Failure(exit_usage, "argument " + std::to_string(i + 1) +
                                          " after the command is an unknown option" +
                                          see_help(command.name));
        }
    }
    const std::size_t count = args.operands.size();
    if (count < command.min_operands || count > command.max_operands) {
        throw Failure(exit_usage, std::string(count < command.min_operands ? "missing" : "extra") +
                                      " argument" + see_help(command.name));
    }
    return args;
}

}  // namespace

int run_command_line(int argc, char **argv) {
    if (argc < 2) {
        throw Failure(exit_usage,
                      std::string("no command given; see '") + program_name + " --help'");
    }
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help" || first == "--version") {
        if (argc > 2) {
            throw Failure(exit_usage, std::string(first) + " takes no argument; see '" +
                                          program_name + " --help'");
        }
        if (first == "--version") {
            std::cout << program_name << ' ' << KORIN_ENCRYPT_PROGRAM_VERSION << " (library "
                      << korin::version() << ")\n";
        } else {
            print_program_help();
        }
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
    throw Failure(exit_usage, "the first argument is not a command; see '" +
                                  std::string(program_name) + " --help'");
}

}  // namespace korin::cli
