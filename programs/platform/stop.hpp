// Stop requests during the file commands: every signal that would end the
// program (on Windows: Ctrl-C, Ctrl-Break, closing the console, logging off,
// shutting down) stops the work instead, at the next block of each file in
// flight, and ends the program the same way once every worker has returned.
// The outputs in flight have no name (or a hidden one removed as they go),
// so nothing is left behind.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "platform/file.hpp"

namespace korin::cli {

using korin::StopRequest;

class SignalStop {
public:
    // Holds back the ending signals in the calling thread, which threads
    // started later inherit, and ignores SIGPIPE and SIGXFSZ, so that a
    // closed pipe or the file-size limit is a failed write with its own
    // message. On Windows: the console's events go to the request.
    SignalStop();
    SignalStop(const SignalStop &) = delete;
    SignalStop &operator=(const SignalStop &) = delete;
    // Restores the signal mask and dispositions (the console's handlers) as
    // they were.
    ~SignalStop();

    // What the operations watch.
    const StopRequest &request() const noexcept { return stop_; }
    bool stopping() const noexcept { return stop_.load(); }

    // In each worker thread, first: lets what ends a blocking read or write
    // through (a wake-up signal; on Windows, a cancelled call).
    void enter_worker() noexcept;
    // Called by the worker that finishes last.
    void workers_done() noexcept;
    // In the main thread: waits until workers_done() or an ending signal;
    // on a signal, sets the request and keeps interrupting the blocking
    // calls of `workers` until `running` falls to 0. Returns the signal, or 0.
    int wait(std::vector<std::thread> &workers, const std::atomic<std::size_t> &running);

    // When no worker thread could start: the work runs in the main thread,
    // where the ending signals set the request from a handler.
    void handle_here();
    // The signal that arrived in handle_here(), or 0.
    int signal_handled_here() const noexcept;

private:
    StopRequest stop_{false};
    struct State;
    std::unique_ptr<State> state_;
};

// Ends the program by `signal_number`, with its default action (on Windows,
// the status of a program ended by Ctrl-C).
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace korin::cli
