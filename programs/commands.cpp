#include "commands.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "cli.hpp"
#include "key_copy.hpp"
#include "key_source.hpp"
#include "korin_encrypt.hpp"
#include "messages.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "read_all.hpp"
#include "text_encoding.hpp"

namespace fs = std::filesystem;

namespace korin::cli {

namespace {

// Standard input, in binary, without one trailing line end.
std::string read_standard_input(std::string_view what) {
    if (platform::is_terminal(platform::standard_input())) {
        std::fprintf(stderr, "%s: reading the %.*s from standard input; end it with %s\n",
                     program_name, static_cast<int>(what.size()), what.data(),
                     platform::end_of_input_keys);
    }
    std::string text;
    if (!platform::read_console_input(text)) {
        char block[64 * 1024];
        // A short read means end of input: on a terminal, reading on after it
        // would wait for a second end-of-file.
        for (std::size_t got = sizeof block; got == sizeof block;) {
            got = std::fread(block, 1, sizeof block, stdin);
            text.append(block, got);
        }
        if (std::ferror(stdin)) throw Failure(exit_input, "cannot read standard input");
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

std::string text_operand(const Arguments &args, std::size_t index, std::string_view what) {
    if (index < args.operands.size() && args.operands[index] != "-") return args.operands[index];
    return read_standard_input(what);
}

std::string operand_place(const Arguments &args, std::size_t index) {
    if (index < args.operands.size() && args.operands[index] != "-") {
        // Appended, not "argument " + ...: GCC 12's -Wrestrict misreads the
        // inlined insert at -O3 for 32-bit targets.
        std::string place = "argument ";
        place += std::to_string(index + 1);
        return place;
    }
    return "standard input";
}

// Whether `text` names something in the file system.
bool names_a_file(const std::string &text) {
    return !text.empty() && platform::names_something(text);
}

// Why `text` (white space dropped) is not a well-formed cipher text, or "".
std::string cipher_fault(std::string_view text) {
    korin_cipher_text_fault fault;
    if (korin_check_cipher_text(text.data(), text.size(), &fault) ==
        KORIN_CIPHER_TEXT_WELL_FORMED) {
        return {};
    }
    return describe(fault, false);
}

std::string trimmed(std::string_view text) {
    std::size_t start = 0, length = 0;
    korin_trim_white_space(text.data(), text.size(), &start, &length);
    return std::string(text.substr(start, length));
}

// A cipher text as given, less surrounding white space; refused unless it
// is 6 + 2n hexadecimal digits, or --lenient is given. One that names an
// existing file was meant for decrypt-file.
// "not a cipher text: FAULT", in the words of the C++ API's table.
std::string not_a_cipher_text(const std::string &fault) {
    return korin::category(korin::operation::decrypt)
        .message(korin::not_a_cipher_text)
        .append(": ")
        .append(fault);
}

std::string cipher_operand(const Arguments &args, std::size_t index) {
    const std::string operand = text_operand(args, index, "cipher text");
    std::string text = trimmed(operand);
    const bool from_argument = index < args.operands.size() && args.operands[index] != "-";
    const std::string fault = text.empty() ? "" : cipher_fault(text);
    if (from_argument && (!fault.empty() || args.lenient) && names_a_file(operand)) {
        throw Failure(exit_usage, "argument " + std::to_string(index + 1) +
                                      " names a file, not a cipher text; '" + program_name +
                                      " decrypt-file FILE OUTPUT' decrypts a file");
    }
    if (!args.lenient && !fault.empty()) {
        throw Failure(exit_checksum, not_a_cipher_text(fault) + " (--lenient decodes it anyway)");
    }
    return text;
}

void write_line(std::string_view text) {
    platform::write_text(stdout, text);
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

// A plain text that is wiped when it goes.
struct PlainText {
    std::string bytes;
    PlainText() = default;
    explicit PlainText(std::string text) : bytes(std::move(text)) {}
    PlainText(const PlainText &) = delete;
    PlainText &operator=(const PlainText &) = delete;
    PlainText &operator=(std::string text) {
        korin::secure_wipe(bytes.data(), bytes.size());
        bytes = std::move(text);
        return *this;
    }
    ~PlainText() { korin::secure_wipe(bytes.data(), bytes.size()); }
};

Encodings encodings_of(const Arguments &args) { return {args.encoding, args.key_file_encoding}; }

// The library's text calls over buffers that the program wipes: the C++
// API's own copies of the plain text would not be.
void decrypt_text(const std::string &cipher, const Secret &key, PlainText &plain) {
    const KeyCopy key_text(korin::operation::decrypt, key.view());
    plain = std::string(KORIN_PLAIN_TEXT_SIZE(cipher.size()), '\0');
    std::int32_t result = 0;
    const std::int32_t code =
        ::decrypt(cipher.c_str(), plain.bytes.data(), key_text.c_str(), &result);
    if (code != KORIN_OK) throw text_failure(korin::error(korin::operation::decrypt, code));
    korin::secure_wipe(plain.bytes.data() + std::strlen(plain.bytes.c_str()),
                       plain.bytes.size() - std::strlen(plain.bytes.c_str()));
    plain.bytes.resize(std::strlen(plain.bytes.c_str()));
}

std::string encrypt_text(const PlainText &plain, const Secret &key) {
    if (plain.bytes.find('\0') != std::string::npos) {
        throw text_failure(korin::error(korin::operation::encrypt, korin::embedded_nul));
    }
    const KeyCopy key_text(korin::operation::encrypt, key.view());
    std::string cipher(KORIN_CIPHER_TEXT_SIZE(plain.bytes.size()), '\0');
    std::int32_t result = 0;
    const std::int32_t code =
        ::encrypt(plain.bytes.c_str(), cipher.data(), key_text.c_str(), &result);
    if (code != KORIN_OK) throw text_failure(korin::error(korin::operation::encrypt, code));
    cipher.resize(cipher.find('\0'));
    return cipher;
}

}  // namespace

KeySource key_source(const Arguments &args) {
    KeySource source;
    source.file = args.key_file;
    return source;
}

KeySource new_key_source(const Arguments &args) {
    KeySource source;
    source.file = args.new_key_file;
    source.variable = args.new_key_env;
    source.variable_named = !args.new_key_env.empty();
    source.prompt = "New key: ";
    source.prompt_again = "New key again: ";
    source.name = "new key";
    source.file_option = "--new-key-file";
    if (source.variable.empty()) source.variable = "the variable of --new-key-env";
    return source;
}

int run_encrypt(const Arguments &args) {
    const Encodings encodings = encodings_of(args);
    const PlainText plain(encodings.to_cipher(PlainText(text_operand(args, 0, "text")).bytes,
                                              {operand_place(args, 0)}));
    Secret key;
    read_key(key_source(args), KeyUse::encrypting, encodings, key);
    write_line(encrypt_text(plain, key));
    return exit_ok;
}

int run_decrypt(const Arguments &args) {
    const Encodings encodings = encodings_of(args);
    const std::string cipher = cipher_operand(args, 0);
    Secret key;
    read_key(key_source(args), KeyUse::decrypting, encodings, key);
    // cipher_operand has checked the form already, with the program's hint.
    PlainText plain;
    decrypt_text(cipher, key, plain);
    write_line(PlainText(encodings.from_cipher(plain.bytes, {"the decrypted text"})).bytes);
    return exit_ok;
}

int run_compare(const Arguments &args) {
    if (args.operands[0] == "-" && (args.operands.size() == 1 || args.operands[1] == "-")) {
        throw Failure(exit_usage, "CIPHER and TEXT cannot both come from standard input");
    }
    const Encodings encodings = encodings_of(args);
    const std::string cipher = cipher_operand(args, 0);
    const PlainText plain(encodings.to_cipher(PlainText(text_operand(args, 1, "text")).bytes,
                                              {operand_place(args, 1)}));
    Secret key;
    read_key(key_source(args), KeyUse::decrypting, encodings, key);
    bool equal = false;
    try {
        equal = korin::matches(cipher, plain.bytes, key.view(), korin::lenient);
    } catch (const korin::error &error) {
        throw text_failure(error);
    }
    write_line(equal ? "equal" : "different");
    return equal ? exit_ok : exit_differ;
}

namespace {

// One cipher text under the new key; throws Failure.
std::string rekey_text(const std::string &cipher, const Secret &key, const Secret &new_key) {
    const std::string fault = cipher_fault(cipher);
    if (!fault.empty()) throw Failure(exit_checksum, not_a_cipher_text(fault));
    PlainText plain;
    decrypt_text(cipher, key, plain);
    return encrypt_text(plain, new_key);
}

// One cipher text of several under the new key, or "" after a failure,
// which standard error names by `place`; `status` keeps the first failure.
std::string rekey_one(const Arguments &args, const std::string &cipher, const std::string &place,
                      const Secret &key, const Secret &new_key, int &status) {
    try {
        return rekey_text(cipher, key, new_key);
    } catch (const Failure &failure) {
        platform::write_text(stderr, std::string(program_name) + ": " + args.command + ": " +
                                         place + ": " + failure.message + "\n");
        if (status == exit_ok) status = failure.status;
    }
    return {};
}

void write_rekeyed(const std::string &cipher) {
    std::fwrite(cipher.data(), 1, cipher.size(), stdout);
    std::fputc('\n', stdout);
    if (std::ferror(stdout)) throw Failure(exit_output, "cannot write to standard output");
}

// rekey - : one cipher text a line in, one a line out; an empty line stays
// empty.
int rekey_lines(const Arguments &args, const Secret &key, const Secret &new_key) {
    int status = exit_ok;
    std::string line;
    std::size_t number = 0;
    for (int c = 0; c != EOF;) {
        line.clear();
        while ((c = std::getc(stdin)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        if (c == EOF && line.empty()) break;
        const std::string cipher = trimmed(line);
        const std::string place = "line " + std::to_string(++number);
        write_rekeyed(cipher.empty() ? cipher
                                     : rekey_one(args, cipher, place, key, new_key, status));
    }
    if (std::ferror(stdin)) throw Failure(exit_input, "cannot read standard input");
    if (std::fflush(stdout) != 0) throw Failure(exit_output, "cannot write to standard output");
    return status;
}

}  // namespace

int run_rekey(const Arguments &args) {
    // Arguments that are cipher texts and name no file are texts; any other is a file.
    std::size_t texts = 0;
    for (const std::string &operand : args.operands) {
        if (operand != "-" && cipher_fault(operand).empty() && !names_a_file(operand)) ++texts;
    }
    const bool from_standard_input = args.operands.size() == 1 && args.operands[0] == "-";
    if (texts == 0 && !from_standard_input) return run_rekey_files(args);
    if (texts != args.operands.size() && !from_standard_input) {
        throw Failure(exit_usage,
                      "give either files or cipher texts (or - alone): some arguments are cipher "
                      "texts, others not" +
                          see_help(args.command));
    }
    if (args.jobs || !args.progress || args.verbose || args.force) {
        throw Failure(exit_usage, "--jobs, --no-progress, --verbose and --force are for files" +
                                      see_help(args.command));
    }
    const Encodings encodings = encodings_of(args);
    Secret key, new_key;
    read_key(key_source(args), KeyUse::decrypting, encodings, key);
    read_key(new_key_source(args), KeyUse::encrypting, encodings, new_key);
    if (from_standard_input) return rekey_lines(args, key, new_key);
    int status = exit_ok;
    for (std::size_t i = 0; i < args.operands.size(); ++i) {
        write_rekeyed(rekey_one(args, args.operands[i], "argument " + std::to_string(i + 1), key,
                                new_key, status));
    }
    if (std::fflush(stdout) != 0) throw Failure(exit_output, "cannot write to standard output");
    return status;
}

int run_inspect(const Arguments &args) {
    const std::string &operand = args.operands[0];
    korin_cipher_text_check check;
    korin_cipher_text_check_init(&check);
    std::error_code error;
    const bool from_file = operand == "-" || fs::exists(platform::path_of(operand), error);
    if (from_file) {
        platform::Descriptor opened;
        if (operand != "-") opened = platform::open_for_reading(operand);
        const platform::Handle file = operand == "-" ? platform::standard_input() : opened.get();
        if (file == platform::no_handle() || fs::is_directory(platform::path_of(operand), error)) {
            throw Failure(exit_input, "cannot read '" + operand + "': " +
                                          (file == platform::no_handle()
                                               ? platform::reason(platform::last_error())
                                               : "it is a folder"));
        }
        const int failure = read_all(file, [&check](const char *block, std::size_t got) {
            korin_cipher_text_check_add(&check, block, got);
            return 0;
        });
        if (failure != 0) throw Failure(exit_input, "cannot read '" + operand + "'");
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
