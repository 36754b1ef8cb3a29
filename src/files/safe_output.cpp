// What the safe outputs of every platform share: the words of their
// messages, and how an output ends.
#include "files/safe_output.hpp"

#include <utility>

namespace korin::files {

std::string quoted(const std::string &path) {
    std::string shown(1, '\'');
    return shown.append(path).append(1, '\'');
}

SafeOutput::SafeOutput(SafeOutput &&other) noexcept { *this = std::move(other); }

SafeOutput::~SafeOutput() { release(); }

Fault SafeOutput::output_fault(int error, const std::string &why) const {
    return {-2, error, "cannot write the output " + shown_ + ": " + why};
}

std::string SafeOutput::left_after_failure() const {
    if (kind_ == Kind::stream) {
        return stream_written_ ? "what reached " + shown_ + " is incomplete"
                               : "nothing was written to " + shown_;
    }
    return shown_ + (replaces_ ? " is unchanged" : " was not created");
}

}  // namespace korin::files
