/*
 * Draws a progress line on standard error that redraws itself over the previous frame. A watcher
 * thread samples the finished bytes about every 100 ms, while report() and finish() write from
 * their callers' threads; the mutex keeps their output and the display's state from mixing with a
 * frame. finish() ends the watcher before it draws the last frame or erases the line.
 */
#include "progress.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "platform/console.hpp"

namespace korin::cli {

bool stderr_is_terminal() { return platform::is_terminal(platform::standard_error()); }

ProgressDisplay::ProgressDisplay(bool enabled, std::string label, std::uintmax_t total_bytes,
                                 std::size_t total_files,
                                 std::function<std::uintmax_t()> done_bytes)
    : label_(std::move(label)),
      total_bytes_(total_bytes),
      total_files_(total_files),
      done_bytes_(std::move(done_bytes)) {
    if (!enabled) return;
    // Held until the constructor returns, so the watcher cannot draw before the first frame.
    std::lock_guard lock(mutex_);
    try {
        watcher_ = std::thread([this] { watch(); });
    } catch (const std::system_error &) {
        return;  // no thread to spare (a process limit): no progress display
    }
    show(0);  // before the first call starts: nothing is done yet
}

void ProgressDisplay::watch() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
        // Runs with the mutex held, so the callback must not call report() or finish().
        show(done_bytes_());
    }
}

void ProgressDisplay::show(std::uintmax_t done) {
    // Never backwards: the samples of files in flight are estimates.
    done = std::min(std::max(done, shown_bytes_), total_bytes_);
    // The floor for the next frame: after 500 of 1000, a sample of 450 draws 500 again.
    shown_bytes_ = done;
    const double mebibyte = 1024.0 * 1024.0;
    // Rounds down, so 999 of 1000 bytes is still 99%.
    const int percent = total_bytes_ == 0 ? 100 : static_cast<int>(done * 100 / total_bytes_);
    std::fprintf(stderr, "\r%s: ", label_.c_str());
    if (total_files_ > 1) {
        std::fprintf(stderr, "%zu of %zu files, ", files_done_.load(), total_files_);
    }
    std::fprintf(stderr, "%3d%% (%.1f of %.1f MiB)", percent, static_cast<double>(done) / mebibyte,
                 static_cast<double>(total_bytes_) / mebibyte);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressDisplay::report(const std::string &line) {
    std::lock_guard lock(mutex_);
    if (shown_) std::fputs(platform::erase_line, stderr);  // the line takes the display's place
    platform::write_text(stderr, line + "\n");
    std::fflush(stderr);
    if (watcher_.joinable() && !stopping_) show(done_bytes_());
}

void ProgressDisplay::finish(bool succeeded) {
    // Not joinable when no watcher started or an earlier finish() joined it, so the destructor's
    // call is then harmless.
    if (!watcher_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The lock is released by now, because the watcher must take it again to leave its wait;
    // joining while holding it would deadlock.
    wake_.notify_all();
    watcher_.join();
    std::lock_guard lock(mutex_);
    if (succeeded) {
        show(total_bytes_);
        std::fputs("\n", stderr);
    } else if (shown_) {
        std::fputs(platform::erase_line, stderr);
    }
    std::fflush(stderr);
}

}  // namespace korin::cli
