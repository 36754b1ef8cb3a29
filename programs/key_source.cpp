/*
 * Fills a Secret from one source and checks it before use. The readers for file, variable and
 * prompt append bytes to its fixed buffer, which refuses overlong input instead of growing.
 * read_key picks the source and then applies the rules they share, in this order: trailing
 * carriage return, conversion, NUL bytes, minimum length. An unusable key ends in a Failure with
 * exit_key whose message names the source but does not quote the key.
 */
#include "key_source.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cli.hpp"
#include "korin_encrypt.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/key_prompt.hpp"
#include "platform/process.hpp"
#include "platform/secure_wipe.hpp"
#include "text_encoding.hpp"

namespace korin::cli {

using korin::secure_wipe;

std::string key_help() {
    std::string help("The key (");
    return help.append(size_text(KORIN_MIN_KEY_LENGTH))
        .append(" to ")
        .append(size_text(max_key_length))
        .append(
            ") is never taken from the command line. It comes from\n"
            "  --key-file FILE   the first line of FILE (a warning when others can read FILE)\n"
            "  KORIN_KEY         the environment variable, when no key file is given; it must\n"
            "                    not be empty\n"
            "  a prompt          on the terminal, without echo, when neither is given;\n"
            "                    encryption asks twice\n"
            "From every source the key is one line: its line end, LF or CR LF, is not part\n"
            "of it, and neither is a CR that ends it.\n");
}

// No core file can hold the key.
Secret::Secret() : dumpable_before_(platform::keep_memory_from_dumps()) {}

Secret::~Secret() {
    // The bytes go first: once dumps are allowed again, a core file could hold whatever is still
    // in memory.
    wipe();
    platform::restore_dumps(dumpable_before_);
}

bool Secret::push_back(char byte) noexcept {
    // The buffer is one byte larger than max_key_length, so 4096 key bytes and a CR fit. A 4097th
    // byte that is not a CR is taken here too, and is refused later by
    // drop_trailing_carriage_return.
    if (size_ == sizeof bytes_) return false;
    bytes_[size_++] = byte;
    return true;
}

bool Secret::drop_trailing_carriage_return() noexcept {
    // The dropped byte is zeroed as well, so nothing stale stays behind size_.
    if (size_ != 0 && bytes_[size_ - 1] == '\r') bytes_[--size_] = 0;
    return size_ <= max_key_length;
}

void Secret::wipe() noexcept {
    // The whole array is overwritten, not just size_ bytes, so the result does not depend on size_
    // being right. A plain memset could be optimized away in the destructor, where nothing reads
    // the bytes again.
    secure_wipe(bytes_, sizeof bytes_);
    size_ = 0;
}

bool Secret::assign(std::string_view bytes) noexcept {
    // Wiping comes before the copy, so `bytes` must not point into this Secret, or the new key
    // would be erased before it is copied.
    wipe();
    if (bytes.size() > max_key_length) return false;
    std::memcpy(bytes_, bytes.data(), bytes.size());
    size_ = bytes.size();
    return true;
}

namespace {

const std::string too_long = "longer than " + size_text(max_key_length);

// The key file's name for messages: its last component alone, since the
// argument may be a key typed by mistake, whose folder part is then not shown.
std::string quoted_name(std::string_view path) {
    const std::string_view separators = platform::path_separators;
    // Trailing separators go first, or "dir/name/" would have an empty last component; it becomes
    // "dir/name" and then "name". The size check keeps a lone "/" as it is.
    while (path.size() > 1 && separators.find(path.back()) != std::string_view::npos) {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.find_last_of(separators);
    if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
    return quoted(std::string(path));
}

void read_key_file(const std::string &path, Secret &key) {
    const platform::Descriptor file = platform::open_for_reading(path);
    if (!file) {
        throw Failure(exit_key, "cannot read the key file " + quoted_name(path) + ": " +
                                    platform::reason(platform::last_error()));
    }
    // Asked of the open descriptor, not the path, so the answer is about the very file that is
    // read below.
    if (platform::readable_by_others(file.get())) {
        platform::write_text(stderr, std::string(program_name) + ": warning: the key file " +
                                         quoted_name(path) +
                                         " can be read by others than its owner; 'chmod 600' it\n");
    }
    // Byte by byte up to the first line end: nothing beyond it is read, and
    // nothing of the key lands in a buffer that would need wiping.
    int error = 0;
    for (char byte;;) {
        const long long got = platform::read_some(file.get(), &byte, 1, error);
        // End of file and a failed read both leave the loop, and `error` tells them apart
        // afterwards. A file without a line end therefore still gives a key.
        if (got <= 0 || byte == '\n') break;
        if (!key.push_back(byte)) {
            throw Failure(exit_key, "the key file " + quoted_name(path) + " is " + too_long);
        }
    }
    if (error != 0) {
        throw Failure(exit_key, "cannot read the key file " + quoted_name(path) + ": " +
                                    platform::reason(error));
    }
    if (!key.drop_trailing_carriage_return()) {
        throw Failure(exit_key, "the key file " + quoted_name(path) + " is " + too_long);
    }
}

// Copies the variable's value into `key`; the platform overwrites the
// variable's own bytes, so that the process holds the key once (and /proc
// no longer shows it). False when it is not set.
bool read_key_variable(const std::string &variable, Secret &key) {
    return platform::take_variable(variable, [&](std::string_view value) {
        // An empty value is an error, not the same as unset, so the program does not go on to the
        // prompt. The advice to unset it is given for KORIN_KEY alone, since a variable named on
        // the command line has to be set.
        if (value.empty()) {
            throw Failure(exit_key,
                          variable + " is set but empty: set it to the key" +
                              (variable == "KORIN_KEY" ? ", or unset it to be asked" : ""));
        }
        bool fits = true;
        // Stops at the first LF or at the first byte that does not fit: "abc\r\nrest" leaves
        // "abc\r", and the check below makes it "abc".
        for (std::size_t i = 0; i < value.size() && value[i] != '\n' && fits; ++i) {
            fits = key.push_back(value[i]);
        }
        if (!fits || !key.drop_trailing_carriage_return()) {
            throw Failure(exit_key, variable + " is " + too_long);
        }
    });
}

// One answer into `key`; false when the terminal closed before a line end.
bool read_answer(platform::KeyPrompt &prompt, const char *text, Secret &key) {
    const platform::Answer answer = prompt.ask(text, key);
    if (answer == platform::Answer::too_long) {
        throw Failure(exit_key, "the key typed is " + too_long);
    }
    return answer == platform::Answer::line;
}

// False when there is no terminal to ask on.
bool prompt_for_key(const KeySource &source, KeyUse use, Secret &key) {
    bool answered = false, same = true;
    {
        // The prompt and the second copy of the key end with this block, before the two failures
        // below it are thrown.
        platform::KeyPrompt prompt;
        if (!prompt) return false;
        answered = read_answer(prompt, source.prompt, key);
        if (answered && use == KeyUse::encrypting) {
            // A typing error would make a file that the intended key cannot open.
            Secret again;
            // Replaces the first result, so a terminal closed during the second question counts as
            // closed too. That is tested before `same`, because comparing with a half-typed answer
            // would wrongly report two different keys.
            answered = read_answer(prompt, source.prompt_again, again);
            same = again.view() == key.view();
        }
    }
    if (!answered) {
        throw Failure(exit_key, "no " + source.name + ": the prompt was closed before a line end");
    }
    if (!same) throw Failure(exit_key, "the two keys typed differ; nothing was encrypted");
    return true;
}

}  // namespace

void read_key(const KeySource &source, KeyUse use, const Encodings &encodings, Secret &key) {
    // The readers append, so bytes left from an earlier use would become the start of this key.
    key.wipe();
    const bool from_file = !source.file.empty();
    // The first source that is present decides: a key file that cannot be used throws instead of
    // falling through, and with a key file the variable is not looked at.
    if (from_file) {
        read_key_file(source.file, key);
    } else if (read_key_variable(source.variable, key)) {
        // read from the environment
    } else if (source.variable_named) {
        throw Failure(exit_key, "no " + source.name + ": " + source.variable + " is not set");
    } else if (!prompt_for_key(source, use, key)) {
        throw Failure(exit_key, "no " + source.name + ": give " + source.file_option +
                                    " FILE or set " + source.variable +
                                    " (there is no terminal to ask on)");
    }
    // prompt_for_key does not apply the line-end rule itself, so a typed key gets it here.
    if (!key.drop_trailing_carriage_return()) {
        throw Failure(exit_key, "the " + source.name + " is " + too_long);
    }
    if (from_file ? encodings.converts_key_files() : encodings.converts_texts()) {
        std::array<char, max_key_length> converted;
        const TextPlace place{"the " + source.name};
        const std::size_t length = encodings.key_to_cipher(key.view(), from_file, converted.data(),
                                                           converted.size(), place);
        // The length is compared first, so that the view never reaches past the array if the
        // conversion reports more than fits.
        const bool fits = length <= converted.size() && key.assign({converted.data(), length});
        // This second copy of the key is wiped before the failure below can leave the function.
        secure_wipe(converted.data(), converted.size());
        if (!fits)
            throw Failure(exit_key, "the " + source.name + " in its encoding is " + too_long);
    }
    // Checked after the conversion, since an encoding such as UTF-16 puts NUL bytes into ordinary
    // letters.
    if (key.view().find('\0') != std::string_view::npos) {
        throw Failure(exit_key, "the " + source.name + " holds a NUL byte");
    }
    // The minimum counts converted bytes, not characters: "é" is two bytes in UTF-8 but one in
    // ISO-8859-1.
    if (key.view().size() < KORIN_MIN_KEY_LENGTH) {
        const std::string message =
            korin::category(korin::operation::encrypt).message(KORIN_ENCRYPT_KEY_TOO_SHORT);
        throw Failure(exit_key,
                      source.name == "key" ? message : "the " + source.name + ": " + message);
    }
}

}  // namespace korin::cli
