// Test support: a scratch folder per test, whole-file reading and writing,
// and the count of the process's open file descriptors.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korin::testing {

// A fresh folder in `base` (the system's folder for temporary files unless
// told otherwise), removed with everything in it when the object goes.
class ScratchFolder {
public:
    ScratchFolder() : ScratchFolder(std::filesystem::temp_directory_path()) {}
    explicit ScratchFolder(const std::filesystem::path &base);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // Path of `name` inside the folder, as a string for the C interface.
    std::string file(std::string_view name) const;

private:
    std::filesystem::path path_;
};

// The whole content of a file, and a file created or emptied with
// `content`; each throws std::runtime_error where it cannot.
std::string read_file(const std::filesystem::path &path);
void write_file(const std::filesystem::path &path, std::string_view content);

// Number of entries in /proc/self/fd, or -1 where there is none (Windows).
int open_descriptor_count();

// Whether permission bits bind this process (they do not bind root).
bool permissions_are_enforced();

}  // namespace korin::testing
