/*
 * Keeps the process's memory out of core files and hands out an environment variable, wiping its
 * bytes in place once the callback returns or throws.
 */
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

#include "platform/process.hpp"
#include "platform/secure_wipe.hpp"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace korin::cli::platform {

int keep_memory_from_dumps() noexcept {
#if defined(__linux__)
    const int before = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    return before;
#else
    const struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    return -1;
#endif
}

void restore_dumps(int before) noexcept {
#if defined(__linux__)
    // A `before` of 0 means dumps were already off, and -1 that the query failed, so there is
    // nothing to undo.
    if (before > 0) prctl(PR_SET_DUMPABLE, before, 0, 0, 0);
#else
    (void)before;
#endif
}

bool take_variable(const std::string &name, const std::function<void(std::string_view)> &take) {
    char *value = std::getenv(name.c_str());
    if (value == nullptr) return false;
    // Its bytes are overwritten in place, so /proc no longer shows them.
    const std::size_t length = std::strlen(value);
    try {
        // The view points into the environment itself, so `take` must copy whatever it keeps.
        take({value, length});
    } catch (...) {
        korin::secure_wipe(value, length);
        throw;
    }
    korin::secure_wipe(value, length);
    return true;
}

}  // namespace korin::cli::platform
