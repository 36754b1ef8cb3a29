// The files of one file operation, from their opening to their closing: the
// opening steps both operations share, and how each call ends.
#pragma once

#include <cstdint>
#include <span>

#include "platform/file.hpp"

namespace korin {

class OpenedFiles {
public:
    // Opens the input, then the output without emptying it, then checks
    // them as the other constructor does.
    OpenedFiles(const char *input_path, const char *output_path, const char *key) noexcept;
    // Takes files that the caller opened (or borrowed). An output that is the
    // input (compared as open files, so nothing can swap a path in between)
    // is refused with both files untouched. Then a regular output is emptied
    // through its descriptor, and last the key's length is checked, so a
    // short key leaves an empty output behind. The operation stops at its
    // next block once `stop` (when given) is set, as after an output failure.
    OpenedFiles(File input, File output, const char *key,
                const StopRequest *stop = nullptr) noexcept;
    // The same with a key of known length (no NUL among its bytes).
    OpenedFiles(File input, File output, std::span<const unsigned char> key,
                const StopRequest *stop = nullptr) noexcept;

    // 0 when the operation can go on; else the result code it returns.
    std::int32_t opening_result() const noexcept { return opening_result_; }
    File &input() noexcept { return input_; }
    File &output() noexcept { return output_; }
    std::span<const unsigned char> key() const noexcept { return key_; }
    bool stop_requested() const noexcept { return stop_ && stop_->load(); }

    // Ends the call after a failure. A regular output is emptied through its
    // descriptor, so a partial output is never mistaken for a result; any
    // other output (a pipe, FIFO or device) is only closed. No path is looked
    // up again and nothing waits. Returns `code`, or -2 when the output
    // cannot be emptied.
    std::int32_t fail(std::int32_t code) noexcept;
    // Ends the call after success: closes both files; -2 when closing the
    // output reports an error (then it is emptied, as after any failure).
    std::int32_t finish() noexcept;

private:
    std::int32_t check(std::span<const unsigned char> key) noexcept;

    File input_;
    File output_;
    std::span<const unsigned char> key_;
    const StopRequest *stop_ = nullptr;
    std::int32_t opening_result_;
};

}  // namespace korin
