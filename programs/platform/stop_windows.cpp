#include <windows.h>

#include <csignal>
#include <cstdio>
#include <mutex>

#include "platform/stop.hpp"

namespace korin::cli {

namespace {

// What the console's handler reaches: the request of the SignalStop that
// exists, the event that wakes its waiting main thread, and the event that
// arrived, as the signal it stands for.
std::atomic<StopRequest *> handled_request{nullptr};
std::atomic<HANDLE> handled_wake{nullptr};
std::atomic<int> handled_signal{0};

int signal_of(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        default:  // the console closed, the user logs off, the system shuts down
            return SIGTERM;
    }
}

// Runs on a thread of its own, which the system starts for each event.
BOOL WINAPI set_stop_request(DWORD event) {
    int expected = 0;
    handled_signal.compare_exchange_strong(expected, signal_of(event));
    if (StopRequest *stop = handled_request.load()) stop->store(true);
    if (const HANDLE wake = handled_wake.load()) SetEvent(wake);
    // The system ends the program once this returns from these events:
    // it waits here for the work to stop, until the program ends itself
    // (or the system's own time for it runs out).
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

struct SignalStop::State {
    HANDLE wake = nullptr;
    std::mutex mutex;
    std::vector<HANDLE> workers;  // for CancelSynchronousIo
};

SignalStop::SignalStop() : state_(new State) {
    state_->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    handled_signal = 0;
    handled_wake = state_->wake;
    handled_request = &stop_;
    SetConsoleCtrlHandler(set_stop_request, TRUE);
}

SignalStop::~SignalStop() {
    SetConsoleCtrlHandler(set_stop_request, FALSE);
    handled_request = nullptr;
    handled_wake = nullptr;
    for (HANDLE worker : state_->workers) CloseHandle(worker);
    if (state_->wake) CloseHandle(state_->wake);
}

void SignalStop::enter_worker() noexcept {
    const HANDLE self = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
    if (self == nullptr) return;
    try {
        const std::lock_guard lock(state_->mutex);
        state_->workers.push_back(self);
    } catch (...) {
        CloseHandle(self);
    }
}

void SignalStop::workers_done() noexcept {
    if (state_->wake) SetEvent(state_->wake);
}

int SignalStop::wait(std::vector<std::thread> &, const std::atomic<std::size_t> &running) {
    while (running.load() > 0 && !stop_.load()) {
        WaitForSingleObject(state_->wake, INFINITE);
    }
    // Stopping: a worker blocked in a read or write (a slow pipe) sees the
    // request once that call is cancelled.
    while (running.load() > 0) {
        {
            const std::lock_guard lock(state_->mutex);
            for (HANDLE worker : state_->workers) CancelSynchronousIo(worker);
        }
        WaitForSingleObject(state_->wake, 50);
    }
    return stop_.load() ? handled_signal.load() : 0;
}

// The console's handler runs on a thread of its own on every path.
void SignalStop::handle_here() {}

int SignalStop::signal_handled_here() const noexcept { return handled_signal.load(); }

void end_by_signal(int) {
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace korin::cli
