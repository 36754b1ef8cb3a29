#include "key_source.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli.hpp"
#include "korin_encrypt.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace korin::cli {

void Secret::push_back(char byte) {
    if (text_.size() == text_.capacity()) {
        std::string larger;
        larger.reserve(text_.capacity() * 2 + 32);
        larger = text_;
        wipe();
        text_.swap(larger);
    }
    text_.push_back(byte);
}

void Secret::wipe() noexcept {
    volatile char *bytes = text_.data();
    for (std::size_t i = 0; i < text_.capacity(); ++i) bytes[i] = 0;
    text_.clear();
}

namespace {

std::string no_key_message() {
    return "no key: give --key-file FILE or set KORIN_KEY (there is no terminal to ask on)";
}

// The first line of the file, without "\n" or "\r\n".
void read_key_file(const std::string &path, Secret &key) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        throw Failure(exit_key, "cannot read the key file '" + path + "': " + std::strerror(errno));
    }
    for (int c; (c = std::fgetc(file)) != EOF && c != '\n';) key.push_back(static_cast<char>(c));
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw Failure(exit_key, "cannot read the key file '" + path + "'");
    if (!key.text().empty() && key.text().back() == '\r') {
        Secret trimmed;
        for (std::size_t i = 0; i + 1 < key.text().size(); ++i) trimmed.push_back(key.text()[i]);
        key.wipe();
        for (char c : trimmed.text()) key.push_back(c);
    }
}

#if defined(_WIN32)

bool prompt_for_key(Secret &key) {
    HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) {
        CloseHandle(input);
        return false;
    }
    std::fputs("Key: ", stderr);
    SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    char c = 0;
    DWORD got = 0;
    while (ReadFile(input, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
        if (c != '\r') key.push_back(c);
    }
    SetConsoleMode(input, mode);
    CloseHandle(input);
    std::fputs("\n", stderr);
    return true;
}

#else

// Restores the terminal's echo if the prompt is interrupted.
int prompt_terminal = -1;
struct termios prompt_saved_mode;

extern "C" void restore_echo_and_reraise(int signal_number) {
    tcsetattr(prompt_terminal, TCSANOW, &prompt_saved_mode);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

bool prompt_for_key(Secret &key) {
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return false;
    struct termios mode;
    if (tcgetattr(terminal, &mode) != 0) {
        close(terminal);
        return false;
    }
    prompt_terminal = terminal;
    prompt_saved_mode = mode;
    const auto previous_int = std::signal(SIGINT, restore_echo_and_reraise);
    const auto previous_term = std::signal(SIGTERM, restore_echo_and_reraise);
    const auto previous_hup = std::signal(SIGHUP, restore_echo_and_reraise);
    struct termios silent = mode;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    silent.c_lflag |= ECHONL;
    // Echo goes off (dropping what was typed before) before the prompt shows,
    // so that whatever is typed after it is neither echoed nor lost.
    tcsetattr(terminal, TCSAFLUSH, &silent);
    constexpr char prompt[] = "Key: ";
    const bool prompted = write(terminal, prompt, sizeof prompt - 1) == sizeof prompt - 1;
    bool answered = false;
    for (char c; prompted && read(terminal, &c, 1) == 1;) {
        if (c == '\n') {
            answered = true;
            break;
        }
        if (c != '\r') key.push_back(c);
    }
    tcsetattr(terminal, TCSANOW, &mode);
    std::signal(SIGINT, previous_int);
    std::signal(SIGTERM, previous_term);
    std::signal(SIGHUP, previous_hup);
    close(terminal);
    if (!answered) throw Failure(exit_key, "no key: the prompt was closed before a line end");
    return true;
}

#endif

}  // namespace

void read_key(const std::string &key_file, Secret &key) {
    key.wipe();
    if (!key_file.empty()) {
        read_key_file(key_file, key);
    } else if (const char *from_environment = std::getenv("KORIN_KEY")) {
        for (const char *c = from_environment; *c; ++c) key.push_back(*c);
    } else if (!prompt_for_key(key)) {
        throw Failure(exit_key, no_key_message());
    }
    if (key.text().find('\0') != std::string::npos) {
        throw Failure(exit_key, "the key holds a NUL byte");
    }
    if (key.text().size() < KORIN_MIN_KEY_LENGTH) {
        throw Failure(exit_key, "the key is shorter than 5 bytes");
    }
}

}  // namespace korin::cli
