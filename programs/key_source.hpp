// Where the program takes the key from: never the command line, which other
// users of the machine can read.
#pragma once

#include <string>

namespace korin::cli {

// A key that overwrites its bytes when it goes.
class Secret {
public:
    Secret() = default;
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    ~Secret() { wipe(); }

    const std::string &text() const { return text_; }
    // Appends one byte; the storage is wiped before it grows.
    void push_back(char byte);
    void wipe() noexcept;

private:
    std::string text_;
};

// Reads the key into `key`, from the first of: `key_file` (when not empty: its first line
// without the line end), the environment variable KORIN_KEY, a prompt on the
// controlling terminal that does not echo. Throws Failure (exit_key) when
// there is none, or it is shorter than 5 bytes or holds a NUL byte.
void read_key(const std::string &key_file, Secret &key);

}  // namespace korin::cli
