/*
 * Turns the command line into one call of a command's function. run_command_line answers the
 * program-wide help and version options itself; otherwise it finds the first argument in
 * commands(), lets parse fill an Arguments from the rest, and passes that to the row's run
 * pointer, whose result becomes the exit status. The same two tables drive both parsing and help:
 * option_table says how an option is spelled and where its value goes, and the bits in
 * Command::options say which commands take it. A command line refused here ends as a thrown
 * Failure with exit_usage, and one raised after the command is known gets that command's name put
 * in front on its way out.
 */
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
#include <variant>
#include <vector>

#include "cli.hpp"
#include "commands.hpp"
#include "key_source.hpp"
#include "korin_encrypt.hpp"
#include "progress.hpp"
#include "text_encoding.hpp"

namespace korin::cli {

namespace {

// The most files --jobs may work on at once.
constexpr unsigned max_jobs = 1024;

// The options, each taken by some of the commands (a bit of Command::options).
enum Option : unsigned {
    // Every value is a single bit, so a command's set is an OR of them: key_file | lenient is 1 +
    // 16 = 17. A new option takes the next free bit, 4096; rows_agree rejects a row whose value is
    // zero, shares a bit or has several.
    key_file = 1,
    no_progress = 2,
    output_dir = 4,
    jobs = 8,
    lenient = 16,
    force = 32,
    // Besides allowing the option, this bit decides whether a command's help shows the code-page
    // section and mentions conversion under exit_usage.
    encoding = 64,
    key_file_encoding = 128,
    new_key_file = 256,
    new_key_env = 512,
    verbose = 1024,
    unverified = 2048,
};

// How an option stores what it is given in Arguments, by the kind of value.
struct SetFlag {  // no value: sets the field
    // A pointer to member names the field without needing an Arguments object, which lets the
    // whole table be constexpr; store_option applies it to the object being filled.
    bool Arguments::*field;
    // The value is kept in the row because a flag may also switch something off: --no-progress
    // stores false into progress, while the other flags store true.
    bool value;
};
// store_option refuses an empty value before it gets here, so an empty string in the field means
// that the option was not given. parse relies on this when it checks that only one source of the
// new key was named.
struct TakeName {  // a file, folder, code page or variable name, not empty
    std::string Arguments::*field;
};
struct TakeNumber {  // a number from 1 to max
    unsigned Arguments::*field;
    // Inclusive: with max_jobs as the limit, 1024 is accepted and 1025 is refused.
    unsigned max;
};
using Store = std::variant<SetFlag, TakeName, TakeNumber>;

// One row is all that parsing and help know about an option. Adding one takes an Option bit, a row
// here, a field of Arguments for the row to store into, and the bit in the options of each command
// that takes it.
struct OptionRow {
    Option option;
    std::string_view name;        // as typed, without its value
    std::string_view short_name;  // "-k", or ""
    std::string_view value;       // what follows it in help, or "" for a flag
    std::string_view help;
    // Free text that no check compares with Command::options, so it has to be edited by hand when
    // a command gains or loses the option.
    std::string_view commands;  // which take it, for the program's help
    // The alternative held also answers whether the option takes a value: SetFlag does not, the
    // other two do. option_named and rows_agree both ask it that way.
    Store store;
    // The short name refuses a value attached to it ("-kVALUE"), which would
    // look like a secret typed after it.
    bool value_apart_only = false;
};
// The order of the rows is the order in which both kinds of help list the options. A line break
// inside a help text is allowed, and print_option indents what follows it.
constexpr OptionRow option_table[] = {
    {key_file, "--key-file", "-k", "FILE", "read the key from the first line of FILE",
     "commands with a key", TakeName{&Arguments::key_file}, true},
    {encoding, "--encoding", "", "NAME",
     "convert keys and texts to the code page NAME\n(see below)", "commands with a key",
     TakeName{&Arguments::encoding}},
    {key_file_encoding, "--key-file-encoding", "", "NAME",
     "a key file is text in NAME, or 'locale', not\nthe key's bytes", "commands with a key",
     TakeName{&Arguments::key_file_encoding}},
    {new_key_file, "--new-key-file", "", "FILE", "read the new key from the first line of FILE",
     "rekey", TakeName{&Arguments::new_key_file}},
    {new_key_env, "--new-key-env", "", "VAR", "read the new key from the variable VAR", "rekey",
     TakeName{&Arguments::new_key_env}},
    {output_dir, "--output-dir", "-o", "DIR", "take several INPUTs; write the outputs into DIR",
     "encrypt-file, decrypt-file", TakeName{&Arguments::output_dir}},
    {jobs, "--jobs", "-j", "N", "work on up to N files at once (default: one\nper processor)",
     "file commands, rekey", TakeNumber{&Arguments::jobs, max_jobs}},
    {no_progress, "--no-progress", "", "", "show no progress on a terminal", "file commands, rekey",
     SetFlag{&Arguments::progress, false}},
    {verbose, "--verbose", "", "",
     "one summary line on standard error at the end\n(on a terminal, always after a batch)",
     "file commands, rekey", SetFlag{&Arguments::verbose, true}},
    {force, "--force", "-f", "",
     "replace an OUTPUT with other hard links (they\n"
     "keep the old content) or a derived OUTPUT that\n"
     "exists; decrypt-file: write binary to a terminal",
     "file commands, rekey", SetFlag{&Arguments::force, true}},
    {unverified, "--unverified", "", "",
     "write into a stream before the checksum is\n"
     "checked: a wrong key or a damaged file sends\n"
     "garbage on, and the failure comes last",
     "decrypt-file", SetFlag{&Arguments::unverified, true}},
    {lenient, "--lenient", "", "",
     "decode a text that is not 6 + 2n hex digits\nanyway, by the field rules", "decrypt, compare",
     SetFlag{&Arguments::lenient, true}},
};

// Each row is one option of its own, and shows a value in help exactly when
// it takes one.
constexpr bool rows_agree() {
    // Collects the bits of the rows already checked, so that a second row with the same bit is
    // caught.
    unsigned seen = 0;
    for (const OptionRow &row : option_table) {
        const unsigned bit = row.option;
        // bit & (bit - 1) clears the lowest set bit, so anything left means more than one was set:
        // 8 & 7 is 0 and passes, 6 & 5 is 4 and fails. Zero is tested apart because it would pass
        // that test.
        if (bit == 0 || (bit & (bit - 1)) != 0 || (seen & bit) != 0) return false;
        seen |= bit;
        // A flag must have an empty value text and any other option a non-empty one; the two
        // conditions have to be equal, so the row fails when they differ.
        if (row.value.empty() != std::holds_alternative<SetFlag>(row.store)) return false;
        // value_apart_only only affects how a short name is matched, so setting it on a row
        // without one would have no effect.
        if (row.value_apart_only && row.short_name.empty()) return false;
    }
    return true;
}
// Evaluated while compiling, so an inconsistent row stops the build instead of giving wrong help
// or two options that pass for one another.
static_assert(rows_agree());

// How an option is shown in help: "-k, --key-file FILE".
std::string option_usage(const OptionRow &option) {
    // Four spaces take the place of "-k, " where there is no short name, which keeps the long
    // names in one column.
    std::string usage(option.short_name.empty() ? "    " : std::string(option.short_name) + ", ");
    usage.append(option.name);
    if (!option.value.empty()) usage.append(1, ' ').append(option.value);
    return usage;
}

// An option's help, its later lines indented under its first.
void print_option(const OptionRow &option, std::string_view indent_commands) {
    std::string usage = option_usage(option);
    // The width of the usage column. Two leading spaces are printed before it, so help texts begin
    // after 30 characters, which is where column + 2 comes from below.
    const std::size_t column = 28;
    // At least one space must separate usage and help, so a usage of 28 characters or more gets a
    // line to itself. "    --key-file-encoding NAME" is exactly 28 long and its help starts on the
    // next line; "-k, --key-file FILE" has 19 and is padded to 28.
    if (usage.size() + 1 > column) {
        usage.append("\n").append(column + 2, ' ');
    } else {
        usage.resize(column, ' ');
    }
    std::string help(option.help);
    // After the insertion the next unread character lies past the line break and the 30 spaces, 31
    // further on, hence the step of column + 3. A smaller step would only rescan spaces; a larger
    // one could jump over a line break.
    for (std::size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += column + 3) {
        help.insert(at + 1, column + 2, ' ');
    }
    std::cout << "  " << usage << help << '\n';
    // The program's help passes the row's list of commands; the help of a single command passes an
    // empty text and this line is left out.
    if (!indent_commands.empty()) {
        std::cout << std::string(column + 2, ' ') << '(' << indent_commands << ")\n";
    }
}

struct ExitHelp {
    ExitStatus status;
    // Printed after "  N  ", so a meaning with more than one line has to indent the later ones by
    // five spaces itself, as key_exit does. It is a std::string because some meanings are put
    // together at run time from the limits.
    std::string meaning;
};

// A row ties a command's name to its help, to what parse accepts for it and to the function that
// carries it out. The position in the list matters only for the order shown in help and in error
// messages.
struct Command {
    std::string_view name;
    // A line break separates alternative forms of the command, and print_command_help gives each
    // form its own usage line. Empty for a command without operands.
    std::string_view operands;  // usage after the options
    std::string_view summary;
    // Ends with a line break, or is empty, because print_command_help puts the options heading
    // straight after it. A std::string, since two of the texts are joined with
    // progress_rule_end().
    std::string details;
    // An OR of Option bits. parse refuses an option whose bit is absent, and 0 also drops
    // "[OPTIONS]" from the usage line.
    unsigned options;
    // Both limits are inclusive and parse checks them once all arguments are read. SIZE_MAX means
    // no upper limit here.
    std::size_t min_operands, max_operands;
    // The order does not matter, since print_command_help sorts by status. Listing exit_usage or
    // exit_unexpected here would print them twice.
    std::vector<ExitHelp> exits;  // besides exit_usage and exit_unexpected
    // Called only after parse has accepted the command line; what it returns is passed on
    // unchanged by run_command_line.
    int (*run)(const Arguments &);
};

// The exit statuses of a key that cannot be used, in help; the limits come
// from their constants.
std::string key_exit() {
    std::string text("no key, an unreadable key file or one longer than ");
    return text.append(size_text(max_key_length))
        .append(", an empty KORIN_KEY,\n     or a key shorter than ")
        .append(size_text(KORIN_MIN_KEY_LENGTH));
}
// The same causes as key_exit, plus a mismatch between two prompt answers; used for the two
// commands that encrypt under the key in use. The wording the two share is written twice, so a
// change to one belongs in the other as well.
std::string encrypting_key_exit() {
    std::string text("no key, an unreadable key file or one longer than ");
    return text.append(size_text(max_key_length))
        .append(", an empty KORIN_KEY,\n     a key shorter than ")
        .append(size_text(KORIN_MIN_KEY_LENGTH))
        .append(", or two prompt answers that differ");
}

// The end of the file commands' progress rule in help.
std::string progress_rule_end() {
    // Begins in the middle of a sentence: the details of encrypt-file and decrypt-file end with
    // "several files" and a space or line break, and this completes them.
    std::string text("or ");
    return text.append(size_text(progress_threshold))
        .append(" and more (--no-progress turns it off).\n");
}

// The list is built on the first call and stays unchanged until the program ends, so references
// and pointers to its rows remain valid. Being local to the function, it also does not depend on
// the order in which globals are initialised.
const std::vector<Command> &commands() {
    static const std::vector<Command> all = {
        {"encrypt",
         "[--] [TEXT | -]",
         "encrypt a text; the cipher text goes to standard output",
         "Without TEXT, or with -, the text is read from standard input, less one\n"
         "trailing line end. The cipher text is 6 + 2n lowercase hexadecimal digits.\n",
         key_file | encoding | key_file_encoding,
         0,
         1,
         {{exit_ok, "the cipher text was written"},
          {exit_key, encrypting_key_exit()},
          {exit_input, "the text is empty, holds a NUL byte, or standard input cannot be read"},
          {exit_output, "standard output cannot be written"}},
         run_encrypt},
        {"decrypt",
         "[--] [CIPHER | -]",
         "decrypt a cipher text; the text goes to standard output",
         "Without CIPHER, or with -, the cipher text is read from standard input.\n"
         "White space around it is dropped; anything but 6 + 2n hexadecimal digits\n"
         "(either case) is refused unless --lenient is given. Bytes that decode to\n"
         "zero are not part of a text. An argument that is no cipher text but names an\n"
         "existing file is refused with a hint to decrypt-file.\n",
         key_file | lenient | encoding | key_file_encoding,
         0,
         1,
         {{exit_ok, "the text was written"},
          {exit_key, key_exit()},
          {exit_input, "the cipher text is empty, or standard input cannot be read"},
          {exit_output, "standard output cannot be written"},
          {exit_checksum,
           "not a cipher text, or checksum mismatch: wrong key or damaged cipher text"}},
         run_decrypt},
        {"compare",
         "[--] CIPHER [TEXT | -]",
         "tell whether CIPHER holds TEXT, ignoring the case of ASCII letters",
         "Prints \"equal\" or \"different\". Without TEXT, or with -, the text is read\n"
         "from standard input, less one trailing line end, so that it need not appear\n"
         "on the command line. CIPHER is taken as decrypt takes it.\n",
         key_file | lenient | encoding | key_file_encoding,
         1,
         2,
         {{exit_ok, "the texts are equal"},
          {exit_differ, "the texts differ"},
          {exit_key, key_exit()},
          {exit_input, "the cipher text is empty, or standard input cannot be read"},
          {exit_output, "standard output cannot be written"},
          {exit_checksum,
           "not a cipher text, or checksum mismatch: wrong key or damaged cipher text"}},
         run_compare},
        {"encrypt-file",
         "[--] INPUT [OUTPUT]\n--output-dir DIR [--] INPUT...",
         "encrypt any file into a cipher-text file",
         "OUTPUT holds 6 + 2n characters for n input bytes. It is written as a file\n"
         "without a name in its folder, readable by its owner only, and named only\n"
         "after success, so a failure or an interruption leaves OUTPUT as it was. A\n"
         "replaced OUTPUT of the caller's keeps its permissions (never setuid, setgid\n"
         "or sticky); a new one follows the umask. INPUT - is standard input, OUTPUT -\n"
         "is standard output; a FIFO or a device is written directly. Another user's\n"
         "file, FIFO or link in a folder all can write to (as /tmp) is refused.\n"
         "Without OUTPUT, INPUT is written to INPUT.korin. With --output-dir DIR, each\n"
         "INPUT NAME becomes DIR/NAME.korin; a failed file does not stop the others, and\n"
         "the exit status is that of the first failed file in the order given. An\n"
         "OUTPUT named so, not on the command line, never replaces an existing file\n"
         "unless --force is given. On a terminal, progress shows on standard error for\n"
         "several files " +
             progress_rule_end(),
         key_file | no_progress | output_dir | jobs | force | encoding | key_file_encoding |
             verbose,
         1,
         SIZE_MAX,
         {{exit_ok, "every output was written"},
          {exit_key, encrypting_key_exit()},
          {exit_input, "an input cannot be read, or is a folder"},
          {exit_output, "an output cannot be written, is a folder, or is the input itself"}},
         run_encrypt_file},
        {"decrypt-file",
         "[--] INPUT [OUTPUT]\n--output-dir DIR [--] INPUT...",
         "decrypt a cipher-text file",
         "OUTPUT is written as a file without a name in its folder, readable by its\n"
         "owner only, and named only when the checksum matches, so a wrong key, a\n"
         "damaged file or an interruption leaves it as it was. A new OUTPUT stays\n"
         "readable by its owner only; a replaced one of the caller's keeps its\n"
         "permissions (never setuid, setgid or sticky). INPUT - is standard input,\n"
         "OUTPUT - is standard output. Into a stream (standard output, a FIFO, a\n"
         "device) nothing is written before the checksum has matched: a file INPUT is\n"
         "read twice, a stream INPUT is first copied into a file without a name in\n"
         "$TMPDIR. --unverified writes at once instead, for inputs too big to wait\n"
         "for: then a wrong key or a damaged file sends garbage into the stream before\n"
         "the failure (exit status 6) is known. Binary is never written to a terminal\n"
         "unless --force is given. Another user's file, FIFO or link in a folder all\n"
         "can write to (as /tmp) is refused.\n"
         "Without OUTPUT, NAME.korin is written to NAME (any other name needs an\n"
         "OUTPUT). With --output-dir DIR, NAME.korin becomes DIR/NAME, any other NAME\n"
         "DIR/NAME.decrypted; a failed file does not stop the others, and the exit\n"
         "status is that of the first failed file in the order given. An OUTPUT named\n"
         "so, not on the command line, never replaces an existing file unless --force\n"
         "is given. On a terminal, progress shows on standard error for several files\n" +
             progress_rule_end(),
         key_file | no_progress | output_dir | jobs | force | encoding | key_file_encoding |
             verbose | unverified,
         1,
         SIZE_MAX,
         {{exit_ok, "every output was written"},
          {exit_key, key_exit()},
          {exit_input, "an input cannot be read, or is a folder"},
          {exit_output, "an output cannot be written, is a folder, or is the input itself"},
          {exit_checksum, "checksum mismatch: wrong key, or a damaged or no cipher-text file"}},
         run_decrypt_file},
        {"rekey",
         "[--] FILE...\n[--] CIPHER... | -",
         "put cipher-text files (in place) or cipher texts under a new key",
         "Each FILE is decrypted under the key and its checksum checked before anything\n"
         "is written; then it is decrypted again and encrypted under the new key into a\n"
         "file without a name beside it, which replaces FILE only after both\n"
         "succeeded. The plain text passes through memory only, never a file. A FILE\n"
         "that fails is left as it was and does not stop the others; the exit status is\n"
         "that of the first failed file in the order given. FILE keeps its owner and\n"
         "permissions; one with other hard links is refused unless --force is given\n"
         "(they keep the old cipher text). The checksum has 8 bits: one wrong key in\n"
         "256 passes it for a given file, which is then rewritten from garbage; try\n"
         "the old key on one file first.\n"
         "Arguments that are cipher texts and name no file are rekeyed as texts, each\n"
         "new cipher text on its own line of standard output; - reads one cipher text a\n"
         "line from standard input and writes one a line, an empty line for a line\n"
         "that fails (standard error names its number) or is empty.\n"
         "The new key comes from --new-key-file FILE, from --new-key-env VAR, or from\n"
         "a prompt on the terminal (\"New key:\", then \"New key again:\"); never from\n"
         "KORIN_KEY, which holds the key in use.\n",
         key_file | new_key_file | new_key_env | jobs | no_progress | verbose | force | encoding |
             key_file_encoding,
         1,
         SIZE_MAX,
         {{exit_ok, "every file or text was rekeyed"},
          {exit_key, "no usable key or new key (as for decrypt and encrypt)"},
          {exit_input,
           "a file cannot be read, is a folder or no regular file, or standard input\n"
           "     cannot be read"},
          {exit_output, "a file cannot be replaced, or standard output cannot be written"},
          {exit_checksum,
           "not a cipher text, or checksum mismatch: wrong key or damaged cipher text"}},
         run_rekey},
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
         {{exit_ok, "a well-formed cipher text"},
          {exit_input, "the file cannot be read"},
          {exit_output, "standard output cannot be written"},
          {exit_checksum, "not a well-formed cipher text"}},
         run_inspect},
        {"version",
         "",
         "print the library's version text",
         "",
         0,
         0,
         0,
         {{exit_ok, "the version was written"}, {exit_output, "standard output cannot be written"}},
         run_version},
    };
    return all;
}

// The status numbers are typed into the text, not taken from ExitStatus, so a renumbering there
// has to be repeated here and in the details of decrypt-file, which mention status 6. Only the two
// key limits come from their constants.
std::string program_exits() {
    std::string text(
        "Exit status:\n"
        "  0  success (compare: the texts are equal; inspect: a well-formed cipher text)\n"
        "  1  compare: the texts differ\n"
        "  2  wrong command line, a character --encoding cannot convert, or binary\n"
        "     refused for a terminal\n"
        "  3  no usable key or new key: none given, an unreadable key file or one longer\n"
        "     than ");
    return text.append(size_text(max_key_length))
        .append(", an empty KORIN_KEY, a key shorter than ")
        .append(size_text(KORIN_MIN_KEY_LENGTH))
        .append(
            ", or two prompt\n"
            "     answers that differ\n"
            "  4  an input cannot be read or is a folder, or a text is empty or holds a NUL\n"
            "     byte (empty files are fine)\n"
            "  5  an output cannot be written, is a folder, is the input file itself, or is\n"
            "     a derived name that exists already\n"
            "  6  not a cipher text, or checksum mismatch: wrong key or damaged cipher text\n"
            "  7  unexpected failure\n"
            "With several files the status is that of the first failed file. Inputs are\n"
            "checked before the key is read.\n");
}

// These options have no row in option_table because they are handled directly by parse and
// run_command_line. The text is therefore aligned by hand to the 30 characters that print_option
// leaves before a help text.
constexpr std::string_view help_options =
    "  -h, --help                  describe the program, or the command before it\n"
    "  -V, --version               the program's and the library's versions\n"
    "  --                          what follows is an argument even if it begins\n"
    "                              with -\n";

// Leaves out -V and --version, which count only as the first argument of the program; after a
// command, parse treats them as unknown options.
constexpr std::string_view command_help_options =
    "  -h, --help                  show this help\n"
    "  --                          what follows is an argument even if it begins\n"
    "                              with -\n";

void print_program_help() {
    std::cout << "Usage: " << program_name << " COMMAND [OPTIONS] [--] [ARGUMENTS]\n"
              << "       " << program_name << " --help | --version\n\n"
              << "Encrypts and decrypts texts and files in the korin_encrypt cipher-text format.\n"
              << "It is a legacy obfuscation format, not modern cryptography.\n\nCommands:\n";
    for (const Command &command : commands()) {
        std::string name(command.name);
        // resize both pads and cuts. The longest names, encrypt-file and decrypt-file, have 12
        // characters and so keep two spaces before the summary; a name of more than 14 would lose
        // its end.
        name.resize(14, ' ');
        std::cout << "  " << name << command.summary << '\n';
    }
    std::cout << "\nOptions:\n";
    for (const OptionRow &option : option_table) print_option(option, option.commands);
    std::cout << help_options << '\n'
              << key_help() << '\n'
              << Encodings::help() << '\n'
              << program_exits() << "\nRun '" << program_name
              << " COMMAND --help' for one command and its options.\n";
}

void print_command_help(const Command &command) {
    // One usage line per form of the command.
    std::string_view forms = command.operands;
    // The first pass always runs, so a command without operands, such as version, still gets its
    // usage line. Later passes use seven spaces, the width of "Usage: ", and the loop ends once no
    // form is left. For rekey this gives two lines.
    for (const char *lead = "Usage: "; lead; lead = forms.empty() ? nullptr : "       ") {
        const std::string_view form = forms.substr(0, forms.find('\n'));
        // Drops the form just taken and the line break after it. The last form has no line break,
        // so its size + 1 is one more than what is left, and removing that much from a string_view
        // would be undefined; std::min prevents it.
        forms.remove_prefix(std::min(forms.size(), form.size() + 1));
        std::cout << lead << program_name << ' ' << command.name
                  << (command.options ? " [OPTIONS]" : "") << (form.empty() ? "" : " ") << form
                  << '\n';
    }
    // The summary is stored in lower case for the program's command list and turned into a
    // sentence here, so it must not be empty. toupper is undefined for a negative char, hence the
    // cast to unsigned char, and its int result is cast back so that a letter is printed and not a
    // number.
    std::cout << '\n'
              << static_cast<char>(std::toupper(static_cast<unsigned char>(command.summary[0])))
              << command.summary.substr(1) << ".\n"
              << command.details << "\nOptions:\n";
    for (const OptionRow &option : option_table) {
        if (command.options & option.option) print_option(option, "");
    }
    std::cout << command_help_options;
    // The longer explanations of keys and code pages are shown only for commands that take the
    // matching option; inspect and version, with no options, get neither.
    if (command.options & key_file) std::cout << '\n' << key_help();
    if (command.options & encoding) std::cout << '\n' << Encodings::help();
    // A copy, because the two statuses common to all commands are added below and the table is
    // const.
    std::vector<ExitHelp> exits = command.exits;
    exits.push_back(
        {exit_usage, (command.options & encoding)
                         ? "wrong command line, or a character --encoding cannot convert"
                         : "wrong command line"});
    exits.push_back({exit_unexpected, "unexpected failure"});
    std::cout << "\nExit status:\n";
    // Goes through the numbers in ascending order and prints the entries that match, which sorts
    // the list without changing it; a number without an entry is skipped. exit_unexpected is the
    // last status looked at, so one with a higher number would not appear.
    for (int status = 0; status <= exit_unexpected; ++status) {
        for (const ExitHelp &exit : exits) {
            if (exit.status == status) std::cout << "  " << status << "  " << exit.meaning << '\n';
        }
    }
}

// Used by the error for an unknown command, so that the message follows the table by itself.
std::string command_list() {
    std::string list;
    for (const Command &command : commands()) {
        list.append(list.empty() ? "" : ", ").append(command.name);
    }
    return list;
}

// The option an argument names, by its long name (alone or with "=VALUE")
// or its short one (alone, or with the value attached).
const OptionRow *option_named(std::string_view arg) {
    for (const OptionRow &option : option_table) {
        // Without a '=' find gives npos and the whole argument is taken. "--jobs=4" is compared as
        // "--jobs"; the comparison is exact, so a shortened name such as "--job" matches nothing.
        const std::string_view name = arg.substr(0, arg.find('='));
        if (name == option.name) return &option;
        const bool takes_value = !std::holds_alternative<SetFlag>(option.store);
        // A short name alone always matches. With more attached it matches only if that can be a
        // value: "-j4" is --jobs, while "-fx" matches nothing because -f is a flag, and "-kVALUE"
        // is turned away by value_apart_only, which lets parse answer with its message about keys.
        if (!option.short_name.empty() && arg.starts_with(option.short_name) &&
            (arg.size() == 2 || (takes_value && !option.value_apart_only))) {
            return &option;
        }
    }
    return nullptr;
}

// The value of `option` given as "--name VALUE", "--name=VALUE", "-x VALUE"
// or "-xVALUE"; empty when none follows.
std::string_view option_value(std::string_view arg, const OptionRow &option, int &i, int argc,
                              char **argv) {
    // option_named has already matched `arg`, so one that does not begin with "--" is a short
    // name, two characters long with any value right behind it: "-j4" gives "4". There is no '='
    // in this form; "-j=4" gives "=4", which is then refused as a number.
    const bool is_short = !arg.starts_with("--");
    if (is_short && arg.size() > 2) return arg.substr(2);
    // A long argument longer than the name must have a '=' there, since option_named compared the
    // part before it. "--jobs=4" is 8 characters against 6, and the value starts at 7; "--jobs="
    // gives an empty value.
    if (!is_short && arg.size() > option.name.size()) return arg.substr(option.name.size() + 1);
    // Moves the caller's index so that parse does not read the value again as an argument. The
    // next argument is taken whatever it looks like, so in "--key-file --force" the file is named
    // "--force". At the end of the command line the result is empty, which store_option refuses.
    return ++i < argc ? std::string_view(argv[i]) : std::string_view();
}

// Stores what `arg` gives `option` into `args`, as the option's row says.
void store_option(const OptionRow &option, std::string_view arg, int &i, int argc, char **argv,
                  Arguments &args) {
    const std::string name(option.name);
    if (const auto *flag = std::get_if<SetFlag>(&option.store)) {
        // Only a long name gets this far with a '=', as in "--force=yes"; without this check the
        // text after it would be ignored.
        if (arg.find('=') != std::string_view::npos) {
            throw Failure(exit_usage, name + " takes no value");
        }
        args.*flag->field = flag->value;
        return;
    }
    const std::string_view value = option_value(arg, option, i, argc, argv);
    // Covers a value that is missing, one left out after '=' and an empty argument alike. The last
    // of these matters because an empty field stands for an option that was not given.
    if (value.empty()) {
        const bool number = std::holds_alternative<TakeNumber>(option.store);
        throw Failure(exit_usage, name + (number ? " needs a number" : " needs a name"));
    }
    if (const auto *text = std::get_if<TakeName>(&option.store)) {
        // A repeated option overwrites the earlier value, so the last one counts; the same holds
        // for numbers.
        args.*text->field = value;
        return;
    }
    const TakeNumber &count = std::get<TakeNumber>(option.store);
    unsigned parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // from_chars skips no white space, takes no sign for an unsigned type and stops at the first
    // character that is no digit, so the end has to be compared too: "4x" parses as 4 but stops
    // early. A number too big for unsigned comes back as an error. The field is written only after
    // all these checks.
    if (error != std::errc() || end != value.data() + value.size() || parsed == 0 ||
        parsed > count.max) {
        throw Failure(exit_usage, name + " needs a number from 1 to " + std::to_string(count.max));
    }
    args.*count.field = parsed;
}

// Options and operands of one command; nullopt when help was printed.
std::optional<Arguments> parse(const Command &command, int argc, char **argv) {
    Arguments args;
    args.command = command.name;
    bool options_done = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" and an empty argument count as operands, not options. After "--" everything
        // does, including a second "--".
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            args.operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            // The empty result tells run_command_line to stop with exit_ok without running the
            // command.
            print_command_help(command);
            return std::nullopt;
        }
        const OptionRow *option = option_named(arg);
        // Must come after the lookup, which has already recognised the real -k and --key options,
        // and before the general error. It catches attempts such as "-kVALUE" or "--key=VALUE";
        // the message does not repeat the argument.
        if (!option && (arg.starts_with("-k") || arg.starts_with("--key"))) {
            throw Failure(exit_usage,
                          "the key is never taken from the command line, where other users can "
                          "read it: use --key-file FILE or KORIN_KEY");
        }
        if (!option) {
            // Gives the position, counted from 1 after the command, instead of the text of the
            // argument.
            throw Failure(exit_usage, "argument " + std::to_string(i + 1) +
                                          " after the command is an unknown option" +
                                          see_help(command.name));
        }
        // Checked before the value is read, so an option that the command does not take is
        // reported as such even when its value is missing.
        if (!(command.options & option->option)) {
            throw Failure(exit_usage, std::string(option->name) + " is not an option of " +
                                          std::string(command.name) + see_help(command.name));
        }
        store_option(*option, arg, i, argc, argv, args);
    }
    if (!args.new_key_file.empty() && !args.new_key_env.empty()) {
        throw Failure(exit_usage, "give --new-key-file or --new-key-env, not both");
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
    // Also keeps argv[1] below from being read when no argument was given.
    if (argc < 2) {
        throw Failure(exit_usage,
                      std::string("no command given; see '") + program_name + " --help'");
    }
    const std::string_view first = argv[1];
    if (first == "-h" || first == "--help" || first == "--version" || first == "-V") {
        // These options stand alone; "--help encrypt" is refused, and help for a command is asked
        // for as "encrypt --help".
        if (argc > 2) {
            throw Failure(exit_usage, std::string(first) + " takes no argument; see '" +
                                          program_name + " --help'");
        }
        if (first == "--version" || first == "-V") {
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
            // Program name and command are left out, so parse counts from the first argument after
            // the command.
            const std::optional<Arguments> args = parse(command, argc - 2, argv + 2);
            // `args` is empty when parse printed the help, and that counts as success.
            return args ? command.run(*args) : exit_ok;
        } catch (Failure &failure) {
            // Caught by reference and rethrown with a bare throw, so the same object goes on with
            // its status and the longer message, e.g. "encrypt-file: --jobs needs a number from 1
            // to 1024". This covers a Failure from parse as well as one from the command itself;
            // exceptions of other types pass without the prefix.
            failure.message = std::string(command.name) + ": " + failure.message;
            throw;
        }
    }
    // Reached only when no name matched, since a match returns or throws inside the loop. Names
    // are compared exactly, with regard to case.
    throw Failure(exit_usage, "the first argument is not a command; the commands are " +
                                  command_list() + "; see '" + program_name + " --help'");
}

}  // namespace korin::cli
