#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/stop.hpp"

namespace korin::cli {

namespace {

// Every signal whose default action ends the program and that arrives from
// outside (a user, a supervisor, a timer); the faults of the program itself
// (SIGSEGV, SIGBUS, ...) keep their default action.
constexpr int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
// Ignored: a write then fails with EPIPE or EFBIG, which names the cause.
constexpr int failing_write_signals[] = {SIGPIPE, SIGXFSZ};

// The last worker wakes the main thread with it; the main thread interrupts
// a worker's blocking call with it.
int wake_signal() { return SIGRTMIN; }

// The request and signal of handle_here(): a handler reaches only these.
std::atomic<StopRequest *> handled_request{nullptr};
volatile std::sig_atomic_t handled_signal = 0;

extern "C" void set_stop_request(int signal_number) {
    handled_signal = signal_number;
    if (StopRequest *stop = handled_request.load()) stop->store(true);
}

// Does nothing: its arrival alone ends a blocking call with EINTR.
extern "C" void interrupt_call(int) {}

sigset_t ending_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ending_signals) sigaddset(&set, signal_number);
    return set;
}

void set_action(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking read or write returns EINTR
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

struct SignalStop::State {
    pthread_t main_thread;
    sigset_t previous_mask;
};

SignalStop::SignalStop() : state_(new State{pthread_self(), {}}) {
    sigset_t blocked = ending_set();
    sigaddset(&blocked, wake_signal());
    pthread_sigmask(SIG_BLOCK, &blocked, &state_->previous_mask);
    set_action(wake_signal(), interrupt_call);
    for (int signal_number : failing_write_signals) std::signal(signal_number, SIG_IGN);
}

SignalStop::~SignalStop() {
    handled_request = nullptr;
    for (int signal_number : ending_signals) std::signal(signal_number, SIG_DFL);
    for (int signal_number : failing_write_signals) std::signal(signal_number, SIG_DFL);
    pthread_sigmask(SIG_SETMASK, &state_->previous_mask, nullptr);
}

void SignalStop::enter_worker() noexcept {
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, wake_signal());
    pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
}

void SignalStop::workers_done() noexcept { pthread_kill(state_->main_thread, wake_signal()); }

int SignalStop::wait(std::vector<std::thread> &workers, const std::atomic<std::size_t> &running) {
    sigset_t waited = ending_set();
    sigaddset(&waited, wake_signal());
    int arrived = 0;
    while (running.load() > 0) {
        if (arrived == 0) {
            const int got = sigwaitinfo(&waited, nullptr);
            if (got < 0) continue;  // EINTR
            if (got != wake_signal()) {
                arrived = got;
                stop_.store(true);
            }
            continue;
        }
        // Stopping: a worker blocked in a read or write (a slow FIFO) sees the
        // request once the wake-up signal interrupts that call.
        for (std::thread &worker : workers) pthread_kill(worker.native_handle(), wake_signal());
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, wake_signal());
        const timespec pause{0, 50 * 1000 * 1000};
        sigtimedwait(&wake, nullptr, &pause);
    }
    return arrived;
}

void SignalStop::handle_here() {
    handled_signal = 0;
    handled_request = &stop_;
    for (int signal_number : ending_signals) {
        struct sigaction previous {};
        sigaction(signal_number, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) set_action(signal_number, set_stop_request);
    }
    const sigset_t ending = ending_set();
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

int SignalStop::signal_handled_here() const noexcept { return handled_signal; }

void end_by_signal(int signal_number) {
    // No core file: the memory may still hold plain text.
    prctl(PR_SET_DUMPABLE, 0);
    std::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);  // the signal was ignored where the program started
}

}  // namespace korin::cli
