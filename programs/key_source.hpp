// Where the program takes the key from: never the command line, which other
// users of the machine can read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korin::cli {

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
    // Appends one byte; false when the key is already max_key_length long.
    bool push_back(char byte) noexcept;
    // Drops a carriage return that ends the key: the line-end rule of every source.
    void drop_trailing_carriage_return() noexcept;
    void wipe() noexcept;

private:
    char bytes_[max_key_length];
    std::size_t size_ = 0;
    int dumpable_before_;
};

// Whether the key encrypts (the prompt then asks twice) or decrypts.
enum class KeyUse { encrypting, decrypting };

// Reads the key into `key`, from the first of: `key_file` (when not empty: its
// first line), the environment variable KORIN_KEY, a prompt on the
// controlling terminal without echo. Throws Failure (exit_key) when there is
// none or it is unusable. Writes a warning when others can read the key file.
void read_key(const std::string &key_file, KeyUse use, Secret &key);

// The key sources and their rules, for the help.
extern const char *const key_help;

}  // namespace korin::cli
