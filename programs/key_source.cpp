#include "key_source.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli.hpp"
#include "korin_encrypt.hpp"
#include "platform/secure_wipe.hpp"
#include "text_encoding.hpp"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace korin::cli {

namespace {

using korin::secure_wipe;

// Core dumps off, and on Linux no tracing by other processes of the user;
// returns what restores the state before, or -1 where nothing is to restore.
int stop_core_dumps() noexcept {
#if defined(__linux__)
    const int before = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    return before;
#else
    const struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    return -1;
#endif
}

void restore_core_dumps(int before) noexcept {
#if defined(__linux__)
    if (before > 0) prctl(PR_SET_DUMPABLE, before, 0, 0, 0);
#else
    (void)before;
#endif
}

}  // namespace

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
Secret::Secret() : dumpable_before_(stop_core_dumps()) {}

Secret::~Secret() {
    wipe();
    restore_core_dumps(dumpable_before_);
}

bool Secret::push_back(char byte) noexcept {
    if (size_ == max_key_length) return false;
    bytes_[size_++] = byte;
    return true;
}

void Secret::drop_trailing_carriage_return() noexcept {
    if (size_ != 0 && bytes_[size_ - 1] == '\r') bytes_[--size_] = 0;
}

void Secret::wipe() noexcept {
    secure_wipe(bytes_, sizeof bytes_);
    size_ = 0;
}

bool Secret::assign(std::string_view bytes) noexcept {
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
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos && path.size() > 1) path.remove_prefix(slash + 1);
    return quoted(std::string(path));
}

void read_key_file(const std::string &path, Secret &key) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        throw Failure(exit_key, "cannot read the key file " + quoted_name(path) + ": " +
                                    std::strerror(errno));
    }
    struct stat status {};
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        std::fprintf(stderr,
                     "%s: warning: the key file %s can be read by others than its owner; "
                     "'chmod 600' it\n",
                     program_name, quoted_name(path).c_str());
    }
    // Byte by byte up to the first line end: nothing beyond it is read, and
    // nothing of the key lands in a buffer that would need wiping.
    int error = 0;
    for (char byte;;) {
        const ssize_t got = read(file, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0 || byte == '\n') break;
        if (!key.push_back(byte)) {
            close(file);
            throw Failure(exit_key, "the key file " + quoted_name(path) + " is " + too_long);
        }
    }
    close(file);
    if (error != 0) {
        throw Failure(exit_key, "cannot read the key file " + quoted_name(path) + ": " +
                                    std::strerror(error));
    }
}

// Copies the variable's value into `key` and overwrites the variable's own
// bytes, so that the process holds the key once (and /proc no longer shows it).
void read_key_variable(const std::string &variable, char *value, Secret &key) {
    if (*value == '\0') {
        throw Failure(exit_key, variable + " is set but empty: set it to the key" +
                                    (variable == "KORIN_KEY" ? ", or unset it to be asked" : ""));
    }
    const std::size_t length = std::strlen(value);
    bool fits = true;
    for (const char *c = value; *c && *c != '\n' && fits; ++c) fits = key.push_back(*c);
    secure_wipe(value, length);
    if (!fits) throw Failure(exit_key, variable + " is " + too_long);
}

// The terminal of the prompt and its mode before the prompt, for the signal
// handlers: whatever signal ends or stops the prompt finds echo restored.
int prompt_terminal = -1;
struct termios prompt_saved_mode;
struct termios prompt_silent_mode;
const char *prompt_text = "";

// The signals that end the prompt: those that users and other programs send,
// the faults of the program's own code (SIGABRT, SIGBUS, SIGSEGV, SIGSYS,
// SIGTRAP), the CPU-time and file-size limits and the virtual and profiling
// timers. SIGKILL cannot be caught.
constexpr int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM, SIGPIPE,
                                  SIGUSR1, SIGUSR2, SIGABRT, SIGBUS,    SIGSEGV, SIGSYS,
                                  SIGTRAP, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr int stopping_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

extern "C" void restore_echo_and_end(int signal_number) {
    tcsetattr(prompt_terminal, TCSANOW, &prompt_saved_mode);
    // The handler was reset on entry (SA_RESETHAND) and the signal is not
    // blocked (SA_NODEFER): raising it again ends the process as it would have.
    // A fault ends it here, by the default action, not by faulting again.
    raise(signal_number);
}

extern "C" void restore_echo_and_stop(int signal_number) {
    const int saved_errno = errno;
    tcsetattr(prompt_terminal, TCSANOW, &prompt_saved_mode);
    struct sigaction stop {
    }, handler{};
    stop.sa_handler = SIG_DFL;
    sigaction(signal_number, &stop, &handler);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);  // stops here until continued
    sigaction(signal_number, &handler, nullptr);
    tcsetattr(prompt_terminal, TCSAFLUSH, &prompt_silent_mode);
    const ssize_t ignored = write(prompt_terminal, prompt_text, std::strlen(prompt_text));
    (void)ignored;
    errno = saved_errno;
}

// Installs the prompt's handlers for the life of one prompt.
class PromptSignals {
public:
    PromptSignals() {
        std::size_t i = 0;
        for (int signal_number : ending_signals) {
            install(signal_number, restore_echo_and_end, SA_RESETHAND | SA_NODEFER, i++);
        }
        for (int signal_number : stopping_signals) {
            install(signal_number, restore_echo_and_stop, SA_RESTART, i++);
        }
    }
    PromptSignals(const PromptSignals &) = delete;
    PromptSignals &operator=(const PromptSignals &) = delete;
    ~PromptSignals() {
        std::size_t i = 0;
        for (int signal_number : ending_signals) sigaction(signal_number, &previous_[i++], nullptr);
        for (int signal_number : stopping_signals) {
            sigaction(signal_number, &previous_[i++], nullptr);
        }
    }

private:
    void install(int signal_number, void (*handler)(int), int flags, std::size_t slot) {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, &previous_[slot]);
    }
    struct sigaction previous_[std::size(ending_signals) + std::size(stopping_signals)];
};

// Reads one answer into `key`; false when the terminal closed before a line end.
bool read_answer(int terminal, const char *prompt, Secret &key) {
    prompt_text = prompt;
    // Echo goes off (dropping what was typed before) before the prompt shows,
    // so that whatever is typed after it is neither echoed nor lost.
    tcsetattr(terminal, TCSAFLUSH, &prompt_silent_mode);
    const std::size_t length = std::strlen(prompt);
    if (write(terminal, prompt, length) != static_cast<ssize_t>(length)) return false;
    bool fits = true;
    for (char c;;) {
        const ssize_t got = read(terminal, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        if (c == '\n') break;
        if (fits) fits = key.push_back(c);
    }
    key.drop_trailing_carriage_return();
    if (!fits) throw Failure(exit_key, "the key typed is " + too_long);
    return true;
}

// False when there is no terminal to ask on.
bool prompt_for_key(const KeySource &source, KeyUse use, Secret &key) {
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return false;
    if (tcgetattr(terminal, &prompt_saved_mode) != 0) {
        close(terminal);
        return false;
    }
    prompt_terminal = terminal;
    prompt_silent_mode = prompt_saved_mode;
    prompt_silent_mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    prompt_silent_mode.c_lflag |= ECHONL;
    bool answered = false, same = true;
    try {
        const PromptSignals signals;
        answered = read_answer(terminal, source.prompt, key);
        if (answered && use == KeyUse::encrypting) {
            // A typing error would make a file that the intended key cannot open.
            Secret again;
            answered = read_answer(terminal, source.prompt_again, again);
            same = again.view() == key.view();
        }
    } catch (...) {
        tcsetattr(terminal, TCSANOW, &prompt_saved_mode);
        close(terminal);
        throw;
    }
    tcsetattr(terminal, TCSANOW, &prompt_saved_mode);
    close(terminal);
    prompt_terminal = -1;
    if (!answered) {
        throw Failure(exit_key, "no " + source.name + ": the prompt was closed before a line end");
    }
    if (!same) throw Failure(exit_key, "the two keys typed differ; nothing was encrypted");
    return true;
}

}  // namespace

void read_key(const KeySource &source, KeyUse use, const Encodings &encodings, Secret &key) {
    key.wipe();
    const bool from_file = !source.file.empty();
    if (from_file) {
        read_key_file(source.file, key);
    } else if (char *from_environment = std::getenv(source.variable.c_str())) {
        read_key_variable(source.variable, from_environment, key);
    } else if (source.variable_named) {
        throw Failure(exit_key, "no " + source.name + ": " + source.variable + " is not set");
    } else if (!prompt_for_key(source, use, key)) {
        throw Failure(exit_key, "no " + source.name + ": give " + source.file_option +
                                    " FILE or set " + source.variable +
                                    " (there is no terminal to ask on)");
    }
    key.drop_trailing_carriage_return();
    if (from_file ? encodings.converts_key_files() : encodings.converts_texts()) {
        std::array<char, max_key_length> converted;
        const TextPlace place{"the " + source.name};
        const std::size_t length = encodings.key_to_cipher(key.view(), from_file, converted.data(),
                                                           converted.size(), place);
        const bool fits = length <= converted.size() && key.assign({converted.data(), length});
        secure_wipe(converted.data(), converted.size());
        if (!fits)
            throw Failure(exit_key, "the " + source.name + " in its encoding is " + too_long);
    }
    if (key.view().find('\0') != std::string_view::npos) {
        throw Failure(exit_key, "the " + source.name + " holds a NUL byte");
    }
    if (key.view().size() < KORIN_MIN_KEY_LENGTH) {
        const std::string message =
            korin::category(korin::operation::encrypt).message(KORIN_ENCRYPT_KEY_TOO_SHORT);
        throw Failure(exit_key,
                      source.name == "key" ? message : "the " + source.name + ": " + message);
    }
}

}  // namespace korin::cli
