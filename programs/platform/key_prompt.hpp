// The key prompt on the terminal (the console on Windows), without echo:
// whatever ends the program while it asks finds echo on again.
#pragma once

#include <memory>

namespace korin::cli {
class Secret;
}

namespace korin::cli::platform {

enum class Answer { line, closed, too_long };

class KeyPrompt {
public:
    // Opens the terminal, if there is one, and holds the program's ending
    // signals (or console events) for the life of the prompt.
    KeyPrompt();
    KeyPrompt(const KeyPrompt &) = delete;
    KeyPrompt &operator=(const KeyPrompt &) = delete;
    // Echo on again, as it was.
    ~KeyPrompt();
    // Whether there is a terminal to ask on.
    explicit operator bool() const noexcept;

    // Shows `prompt`, turns echo off (dropping what was typed before) and
    // reads one line into `key`, less its line end: `closed` when the
    // terminal closed before a line end, `too_long` when the line did not fit.
    Answer ask(const char *prompt, Secret &key);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace korin::cli::platform
