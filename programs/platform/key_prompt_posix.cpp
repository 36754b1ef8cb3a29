#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "key_source.hpp"
#include "platform/key_prompt.hpp"

namespace korin::cli::platform {

namespace {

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

}  // namespace

struct KeyPrompt::State {
    int terminal = -1;
    std::unique_ptr<PromptSignals> signals;
};

KeyPrompt::KeyPrompt() : state_(new State) {
    const int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return;
    if (tcgetattr(terminal, &prompt_saved_mode) != 0) {
        close(terminal);
        return;
    }
    prompt_terminal = terminal;
    prompt_silent_mode = prompt_saved_mode;
    prompt_silent_mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    prompt_silent_mode.c_lflag |= ECHONL;
    state_->terminal = terminal;
    state_->signals = std::make_unique<PromptSignals>();
}

KeyPrompt::~KeyPrompt() {
    if (state_->terminal < 0) return;
    state_->signals.reset();
    tcsetattr(state_->terminal, TCSANOW, &prompt_saved_mode);
    close(state_->terminal);
    prompt_terminal = -1;
}

KeyPrompt::operator bool() const noexcept { return state_->terminal >= 0; }

Answer KeyPrompt::ask(const char *prompt, Secret &key) {
    const int terminal = state_->terminal;
    prompt_text = prompt;
    // Echo goes off (dropping what was typed before) before the prompt shows,
    // so that whatever is typed after it is neither echoed nor lost.
    tcsetattr(terminal, TCSAFLUSH, &prompt_silent_mode);
    const std::size_t length = std::strlen(prompt);
    if (write(terminal, prompt, length) != static_cast<ssize_t>(length)) return Answer::closed;
    bool fits = true;
    for (char c;;) {
        const ssize_t got = read(terminal, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return Answer::closed;
        if (c == '\n') break;
        if (fits) fits = key.push_back(c);
    }
    return key.drop_trailing_carriage_return() && fits ? Answer::line : Answer::too_long;
}

}  // namespace korin::cli::platform
