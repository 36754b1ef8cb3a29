/*
 * Makes randomly named folders for tests and removes them again, moves whole files in and out of
 * strings byte for byte, and asks the system about open descriptors and permission rights. A
 * folder lives as long as its ScratchFolder object, which hands out paths inside it that the file
 * helpers can take.
 */
#include "scratch_folder.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace korin::testing {

ScratchFolder::ScratchFolder(const std::filesystem::path &base) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("korin-test-" + std::to_string(entropy()));
        // False means a folder of that name already exists, so another number is tried and an
        // existing folder is never taken over. Other failures throw here at once.
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // A test may have taken rights away from the folder, and without write and search permission
    // its entries could not be deleted. Errors go into `ignored` because a destructor must not
    // throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::file(std::string_view name) const { return (path_ / name).string(); }

std::string read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path &path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Short content may sit in the stream's buffer until this flush, so a full disk may show only
    // here; the destructor would swallow the error.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

int open_descriptor_count() {
#if defined(_WIN32)
    // A Windows process has no such list; under Wine, /proc/self/fd would
    // name the descriptors of the Wine process itself.
    return -1;
#else
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/self/fd", error);
    if (error) return -1;
    // The iterator holds one descriptor of its own while it runs.
    return static_cast<int>(std::distance(entries, std::filesystem::directory_iterator{})) - 1;
#endif
}

bool permissions_are_enforced() {
#if defined(_WIN32)
    return false;
#else
    return geteuid() != 0;
#endif
}

}  // namespace korin::testing
