// Progress of a file operation on standard error. The library's file calls
// block until they are done, so a watcher thread reads how far the output
// file has grown against the size it will have when the call succeeds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace korin::cli {

class ProgressDisplay {
public:
    // Shows nothing unless `enabled`. `label` leads each line.
    ProgressDisplay(bool enabled, std::string label, std::filesystem::path output,
                    std::uintmax_t expected_size);
    ProgressDisplay(const ProgressDisplay &) = delete;
    ProgressDisplay &operator=(const ProgressDisplay &) = delete;
    ~ProgressDisplay() { finish(false); }

    // Stops the watcher; on success the last line shows the final size.
    void finish(bool succeeded);

private:
    void watch();
    void show(std::uintmax_t written);

    std::string label_;
    std::filesystem::path output_;
    std::uintmax_t expected_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool shown_ = false;
    std::thread watcher_;
};

// Whether standard error is a terminal.
bool stderr_is_terminal();

}  // namespace korin::cli
