// Where the program takes the key from: never the command line, which other
// users of the machine can read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korin::cli {

class Encodings;

// The longest key taken from any source; a key file is read up to this size.
inline constexpr std::size_t max_key_length = 4096;

// The one copy of the key the program holds. Core dumps are off while it
// exists, and its bytes are wiped when it goes.
class Secret {
public:
    Secret();
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    ~Secret();

    std::string_view view() const noexcept { return {bytes_, size_}; }
    // Appends one byte; false when the key is already max_key_length long
    // and a carriage return of its line end.
    bool push_back(char byte) noexcept;
    // Drops a carriage return that ends the key, the line-end rule of every
    // source; false when what is left is longer than max_key_length.
    bool drop_trailing_carriage_return() noexcept;
    void wipe() noexcept;
    // Replaces the key by `bytes`; false, and empty, when they do not fit.
    bool assign(std::string_view bytes) noexcept;

private:
    char bytes_[max_key_length + 1];  // room for the CR of a CR LF line end
    std::size_t size_ = 0;
    int dumpable_before_;
};

// Whether the key encrypts (the prompt then asks twice) or decrypts.
enum class KeyUse { encrypting, decrypting };

// Which key to read, and from where.
struct KeySource {
    std::string file;  // a key file, or "" for none
    // The environment variable, and whether it must be set (one that was
    // named on the command line) or is one source of several (KORIN_KEY).
    std::string variable = "KORIN_KEY";
    bool variable_named = false;
    const char *prompt = "Key: ";
    const char *prompt_again = "Key again: ";
    std::string name = "key";  // in messages: "key", "new key"
    std::string file_option = "--key-file";
};

// Reads the key into `key`, from the first of: `source.file` (when not
// empty: its first line), the environment variable, a prompt on the
// controlling terminal without echo; then converts it as `encodings` says.
// Throws Failure (exit_key) when there is none or it is unusable. Writes a
// warning when others can read the key file.
void read_key(const KeySource &source, KeyUse use, const Encodings &encodings, Secret &key);

// The key sources and their rules, for the help.
std::string key_help();

}  // namespace korin::cli
