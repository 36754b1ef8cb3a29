// Signals during the file commands: every signal that would end the program
// stops the work instead, at the next block of each file in flight, and
// ends the program by the same signal once every worker has returned. The
// outputs in flight have no name, so nothing is left to remove.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/file.hpp"

namespace korin::cli {

class SignalStop {
public:
    // Blocks the ending signals in the calling thread, which threads started
    // later inherit, and ignores SIGPIPE and SIGXFSZ, so that a closed pipe
    // or the file-size limit is a failed write with its own message.
    SignalStop();
    SignalStop(const SignalStop &) = delete;
    SignalStop &operator=(const SignalStop &) = delete;
    // Restores the signal mask and dispositions as they were.
    ~SignalStop();

    // What the operations watch.
    const StopRequest &request() const noexcept { return stop_; }
    bool stopping() const noexcept { return stop_.load(); }

    // In each worker thread, first: lets the wake-up signal that ends a
    // blocking read or write through.
    static void enter_worker() noexcept;
    // Called by the worker that finishes last.
    void workers_done() noexcept;
    // In the main thread: waits until workers_done() or an ending signal;
    // on a signal, sets the request and keeps interrupting `workers` until
    // `running` falls to 0. Returns the signal, or 0.
    int wait(const std::vector<pthread_t> &workers, const std::atomic<std::size_t> &running);

    // When no worker thread could start: the work runs in the main thread,
    // where the ending signals set the request from a handler. Returns the
    // signal that arrived, or 0.
    void handle_here();
    int signal_handled_here() const noexcept;

private:
    StopRequest stop_{false};
    pthread_t main_thread_;
    sigset_t previous_mask_;
};

// Ends the program by `signal_number`, with its default action.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace korin::cli
