#include "stream_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <utility>

namespace korin::testing {
namespace {

// How long a helper waits for the other side of a FIFO to open it.
constexpr auto open_deadline = 10s;

// Helper threads leave SIGALRM to the thread under test, and a write to a
// stream whose reader left fails with EPIPE instead of raising SIGPIPE.
void block_test_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGALRM);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void set_nonblocking(int descriptor) {
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

// Waits up to 100 ms for `events` on the descriptor.
void wait_for(int descriptor, short events) {
    pollfd entry{descriptor, events, 0};
    poll(&entry, 1, 100);
}

}  // namespace

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto &byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

Watchdog::Watchdog(std::chrono::seconds limit)
    : thread_([this, limit] {
          block_test_signals();
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
              std::fprintf(stderr, "watchdog: the test is still running after %lld s\n",
                           static_cast<long long>(limit.count()));
              std::_Exit(3);
          }
      }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_one();
    thread_.join();
}

Pipe::Pipe(std::size_t capacity) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    read_end_ = ends[0];
    write_end_ = ends[1];
    if (capacity != 0) fcntl(write_end_, F_SETPIPE_SZ, static_cast<int>(capacity));
}

Pipe::~Pipe() {
    if (read_end_ >= 0) close(read_end_);
    close_write_end();
}

std::string Pipe::read_path() const { return "/proc/self/fd/" + std::to_string(read_end_); }
std::string Pipe::write_path() const { return "/proc/self/fd/" + std::to_string(write_end_); }

void Pipe::close_write_end() {
    if (write_end_ >= 0) close(write_end_);
    write_end_ = -1;
}

std::string Pipe::take_available() {
    set_nonblocking(read_end_);
    std::string taken;
    char chunk[4096];
    for (ssize_t got; (got = read(read_end_, chunk, sizeof chunk)) > 0;) {
        taken.append(chunk, static_cast<std::size_t>(got));
    }
    return taken;
}

Feeder::Feeder(const std::string &fifo_path, std::string content, Pace pace)
    : fifo_path_(fifo_path),
      descriptor_(-1),
      thread_([this, content = std::move(content), pace]() mutable {
          run(std::move(content), pace);
      }) {}

Feeder::Feeder(int descriptor, std::string content, Pace pace)
    : descriptor_(descriptor), thread_([this, content = std::move(content), pace]() mutable {
          run(std::move(content), pace);
      }) {}

Feeder::~Feeder() {
    stop_ = true;
    thread_.join();
}

void Feeder::run(std::string content, Pace pace) {
    block_test_signals();
    int descriptor = descriptor_;
    std::this_thread::sleep_for(pace.delay);
    // A FIFO opened for writing without waiting fails until a reader is there.
    const auto deadline = std::chrono::steady_clock::now() + open_deadline;
    while (descriptor < 0 && !stop_ && std::chrono::steady_clock::now() < deadline) {
        descriptor = open(fifo_path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) std::this_thread::sleep_for(1ms);
    }
    if (descriptor < 0) return;
    set_nonblocking(descriptor);
    for (std::size_t done = 0; done < content.size() && !stop_;) {
        const std::size_t size = std::min(pace.chunk, content.size() - done);
        const ssize_t wrote = write(descriptor, content.data() + done, size);
        if (wrote < 0 && errno == EAGAIN) {
            wait_for(descriptor, POLLOUT);
            continue;
        }
        if (wrote <= 0) break;  // the reader left
        done += static_cast<std::size_t>(wrote);
        if (pace.pause.count() > 0) std::this_thread::sleep_for(pace.pause);
    }
    close(descriptor);
}

Drainer::Drainer(const std::string &fifo_path, Pace pace, std::size_t limit)
    : fifo_path_(fifo_path), descriptor_(-1), thread_([this, pace, limit] { run(pace, limit); }) {}

Drainer::Drainer(int descriptor, Pace pace, std::size_t limit)
    : descriptor_(descriptor), thread_([this, pace, limit] { run(pace, limit); }) {}

Drainer::~Drainer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string Drainer::content() {
    if (thread_.joinable()) thread_.join();
    return content_;
}

// A FIFO opened for reading without waiting reports its end (POLLHUP) only
// once a writer has come and gone, so polling waits for the writer too.
void Drainer::run(Pace pace, std::size_t limit) {
    block_test_signals();
    int descriptor = descriptor_;
    if (descriptor < 0) descriptor = open(fifo_path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return;
    set_nonblocking(descriptor);
    std::string chunk(pace.chunk, '\0');
    const auto deadline = std::chrono::steady_clock::now() + open_deadline;
    bool seen_writer = false;
    while (content_.size() < limit && !stop_) {
        pollfd entry{descriptor, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) {
            if (!seen_writer && std::chrono::steady_clock::now() > deadline) break;
            continue;
        }
        const ssize_t got =
            read(descriptor, chunk.data(), std::min(chunk.size(), limit - content_.size()));
        if (got < 0 && errno == EAGAIN) continue;
        if (got <= 0) break;
        seen_writer = true;
        content_.append(chunk.data(), static_cast<std::size_t>(got));
        if (pace.pause.count() > 0) std::this_thread::sleep_for(pace.pause);
    }
    close(descriptor);
}

namespace {
std::atomic<int> timer_signals{0};
void count_signal(int) { timer_signals.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

IntervalTimer::IntervalTimer(std::chrono::microseconds interval) {
    struct sigaction action {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: interrupted calls fail with EINTR
    sigaction(SIGALRM, &action, &previous_);
    timer_signals = 0;
    const timeval period{0, static_cast<suseconds_t>(interval.count())};
    const itimerval timer{period, period};
    setitimer(ITIMER_REAL, &timer, nullptr);
}

IntervalTimer::~IntervalTimer() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous_, nullptr);
}

int IntervalTimer::signals() { return timer_signals.load(); }

SigpipeIgnored::SigpipeIgnored() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, &previous_);
}

SigpipeIgnored::~SigpipeIgnored() { sigaction(SIGPIPE, &previous_, nullptr); }

}  // namespace korin::testing
