// Reading a descriptor to its end, a block at a time: the one loop behind
// copying a stream, spooling it and checking a file as a cipher text.
#pragma once

#include <cstddef>

#include "platform/files.hpp"

namespace korin::cli {

// Hands each block read from `from` to `take(bytes, size)`, which returns 0
// or an error to stop with. A read that a signal interrupts is retried
// unless `stop` is set. Returns 0 at the end of the input, or the error of
// the failed read or of `take`.
template <class Take>
int read_all(platform::Handle from, Take &&take, const korin::StopRequest *stop = nullptr) {
    char block[64 * 1024];
    for (;;) {
        int error = 0;
        const long long got = platform::read_some(from, block, sizeof block, error, stop);
        if (got < 0) return error;
        if (got == 0) return 0;
        if (const int failure = take(block, static_cast<std::size_t>(got)); failure != 0) {
            return failure;
        }
    }
}

}  // namespace korin::cli
