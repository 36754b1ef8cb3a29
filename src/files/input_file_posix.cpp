/*
 * Opens an input by its path and refuses folders, closing any descriptor it got on failure and
 * handing it to file only on success.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/input_file.hpp"

namespace korin::files {

Fault open_input(const std::string &path, File &file) {
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    struct stat status {};
    int error = descriptor < 0 || fstat(descriptor, &status) != 0 ? errno : 0;
    // Opening a folder with O_RDONLY succeeds, so it must be told from a file here to be refused
    // before any read.
    if (error == 0 && S_ISDIR(status.st_mode)) error = EISDIR;
    if (error != 0) {
        if (descriptor >= 0) close(descriptor);
        return {-1, error,
                "cannot read the input " + quoted(path) + ": " +
                    (error == EISDIR ? std::string("it is a folder") : system_reason(error))};
    }
    file = File::adopt(descriptor);
    return {};
}

}  // namespace korin::files
