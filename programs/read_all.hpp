// Reading a descriptor to its end, a block at a time: the one loop behind
// copying a stream, spooling it and checking a file as a cipher text.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/file.hpp"

namespace korin::cli {

// Hands each block read from `from` to `take(bytes, size)`, which returns 0
// or an errno to stop with. A read that a signal interrupts is retried
// unless `stop` is set. Returns 0 at the end of the input, or the errno of
// the failed read or of `take`.
template <class Take>
int read_all(int from, Take &&take, const StopRequest *stop = nullptr) {
    char block[64 * 1024];
    for (;;) {
        const ssize_t got = read(from, block, sizeof block);
        if (got < 0 && errno == EINTR && !(stop && stop->load())) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        if (const int error = take(block, static_cast<std::size_t>(got)); error != 0) return error;
    }
}

}  // namespace korin::cli
