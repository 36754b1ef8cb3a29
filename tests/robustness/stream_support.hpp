// Test support for the stream tests: pipes named by a path, FIFO feeders and
// drainers on threads of their own, an interval timer without SA_RESTART,
// SIGPIPE ignored, and a watchdog. Every helper stops what it started in its
// destructor, so a failing test cleans up too, and nothing waits without a
// deadline: a call that hangs ends the program through the watchdog instead
// of holding up CI.
#pragma once

#include <sys/time.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace korin::testing {

using namespace std::chrono_literals;

// `size` bytes of every value, the same for the same seed.
std::string random_bytes(std::size_t size, unsigned seed);

// Ends the program with a message when it is still alive after `limit`.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit = 30s);
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// An anonymous pipe. Its ends can be opened by path, as /dev/stdin is,
// which gives the library a pipe that a test can still look into.
class Pipe {
public:
    explicit Pipe(std::size_t capacity = 0);  // 0: the system's default
    ~Pipe();
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    int read_end() const { return read_end_; }
    int write_end() const { return write_end_; }
    std::string read_path() const;
    std::string write_path() const;
    void close_write_end();
    // Hands an end over to a Feeder or Drainer, which closes it.
    int release_read_end() { return std::exchange(read_end_, -1); }
    int release_write_end() { return std::exchange(write_end_, -1); }
    // Whatever the pipe holds now, without waiting.
    std::string take_available();

private:
    int read_end_ = -1;
    int write_end_ = -1;
};

// How a helper thread paces its side of a stream.
struct Pace {
    std::size_t chunk = 64 * 1024;      // bytes per read or write
    std::chrono::microseconds pause{};  // after each of them
    std::chrono::milliseconds delay{};  // before opening a FIFO
};

// Writes `content` into a stream on a thread of its own, then closes it. The
// stream is a FIFO opened by path (waiting for its reader until a deadline)
// or a descriptor that the feeder takes over. SIGALRM is blocked on the
// thread, so the timer's signals reach the thread that calls the library.
class Feeder {
public:
    Feeder(const std::string &fifo_path, std::string content, Pace pace = {});
    Feeder(int descriptor, std::string content, Pace pace = {});
    ~Feeder();  // waits for the thread; a reader that never came ends it
    Feeder(const Feeder &) = delete;
    Feeder &operator=(const Feeder &) = delete;

private:
    void run(std::string content, Pace pace);
    std::string fifo_path_;
    std::atomic<int> descriptor_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads a stream on a thread of its own until its end, or until `limit`
// bytes when a limit is set, and then closes it (a reader that leaves).
class Drainer {
public:
    static constexpr std::size_t no_limit = static_cast<std::size_t>(-1);
    Drainer(const std::string &fifo_path, Pace pace = {}, std::size_t limit = no_limit);
    Drainer(int descriptor, Pace pace = {}, std::size_t limit = no_limit);
    ~Drainer();
    Drainer(const Drainer &) = delete;
    Drainer &operator=(const Drainer &) = delete;

    // Waits for the end of the stream and returns what was read.
    std::string content();

private:
    void run(Pace pace, std::size_t limit);
    std::string fifo_path_;
    std::atomic<int> descriptor_;
    std::atomic<bool> stop_{false};
    std::string content_;
    std::thread thread_;
};

// SIGALRM every `interval`, handled without SA_RESTART, so that blocking
// calls of the thread it reaches fail with EINTR. Counts its signals.
class IntervalTimer {
public:
    explicit IntervalTimer(std::chrono::microseconds interval);
    ~IntervalTimer();
    IntervalTimer(const IntervalTimer &) = delete;
    IntervalTimer &operator=(const IntervalTimer &) = delete;

    static int signals();

private:
    struct sigaction previous_ {};
};

// SIGPIPE ignored while it lives, as servers do: a write to a stream without
// a reader fails with EPIPE instead of ending the process.
class SigpipeIgnored {
public:
    SigpipeIgnored();
    ~SigpipeIgnored();
    SigpipeIgnored(const SigpipeIgnored &) = delete;
    SigpipeIgnored &operator=(const SigpipeIgnored &) = delete;

private:
    struct sigaction previous_ {};
};

}  // namespace korin::testing
