// Progress of the file commands on standard error, counted in input bytes
// (and files, for several). The library's file calls block until they are
// done, so a watcher thread samples how far they have got.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace korin::cli {

// A single file shows its progress on a terminal from this size on.
inline constexpr std::uintmax_t progress_threshold = 4 * 1024 * 1024;

class ProgressDisplay {
public:
    // Shows nothing unless `enabled`. `done_bytes` tells the input bytes done
    // so far; it is called from the watcher thread.
    ProgressDisplay(bool enabled, std::string label, std::uintmax_t total_bytes,
                    std::size_t total_files, std::function<std::uintmax_t()> done_bytes);
    ProgressDisplay(const ProgressDisplay &) = delete;
    ProgressDisplay &operator=(const ProgressDisplay &) = delete;
    ~ProgressDisplay() { finish(false); }

    void count_file() noexcept { ++files_done_; }
    // Writes one line to standard error, between two frames of the display.
    void report(const std::string &line);
    // Stops the watcher; after success the last frame shows everything done.
    void finish(bool succeeded);

private:
    void watch();
    void show(std::uintmax_t done);  // with mutex_ held

    std::string label_;
    std::uintmax_t total_bytes_;
    std::size_t total_files_;
    std::function<std::uintmax_t()> done_bytes_;
    std::atomic<std::size_t> files_done_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool shown_ = false;
    std::uintmax_t shown_bytes_ = 0;
    std::thread watcher_;
};

// Whether standard error is a terminal.
bool stderr_is_terminal();

}  // namespace korin::cli
