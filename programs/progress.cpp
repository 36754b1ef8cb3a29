#include "progress.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#define KORIN_ISATTY _isatty
#define KORIN_STDERR 2
#else
#include <unistd.h>
#define KORIN_ISATTY isatty
#define KORIN_STDERR STDERR_FILENO
#endif

namespace korin::cli {

bool stderr_is_terminal() { return KORIN_ISATTY(KORIN_STDERR) != 0; }

ProgressDisplay::ProgressDisplay(bool enabled, std::string label, std::filesystem::path output,
                                 std::uintmax_t expected_size)
    : label_(std::move(label)), output_(std::move(output)), expected_(expected_size) {
    if (!enabled || expected_ == 0) return;
    show(0);  // before the call starts: nothing is written yet
    watcher_ = std::thread([this] { watch(); });
}

void ProgressDisplay::watch() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
        std::error_code error;
        const std::uintmax_t written = std::filesystem::file_size(output_, error);
        show(error ? 0 : written);
    }
}

void ProgressDisplay::show(std::uintmax_t written) {
    if (written > expected_) written = expected_;
    const double mebibyte = 1024.0 * 1024.0;
    std::fprintf(stderr, "\r%s: %3d%% (%.1f of %.1f MiB written)", label_.c_str(),
                 static_cast<int>(written * 100 / expected_),
                 static_cast<double>(written) / mebibyte,
                 static_cast<double>(expected_) / mebibyte);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressDisplay::finish(bool succeeded) {
    if (!watcher_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
    if (succeeded) {
        std::error_code error;
        const std::uintmax_t written = std::filesystem::file_size(output_, error);
        show(error ? 0 : written);
        std::fputs("\n", stderr);
    } else if (shown_) {
        std::fputs("\r\033[K", stderr);  // the failure message takes the line
    }
    std::fflush(stderr);
}

}  // namespace korin::cli
