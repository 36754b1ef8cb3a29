/*
 * Carries out the opening checks in the constructors and keeps their outcome as a result code. An
 * operation reads that code first, works on the two files only if it is ok, and then ends through
 * fail() or finish(), which close both.
 */
#include "operations/opened_files.hpp"

#include <utility>

#include "operations/arguments.hpp"
#include "operations/result_codes.hpp"

namespace korin {

// The output is not opened, and so not created, when the input fails to open. check() sets key_,
// so opening_result_ must be initialised last.
OpenedFiles::OpenedFiles(const char *input_path, const char *output_path, const char *key) noexcept
    : input_(File::open_for_reading(input_path)),
      output_(input_ ? File::open_for_writing(output_path) : File()),
      opening_result_(check(bytes_of(key))) {}

OpenedFiles::OpenedFiles(File input, File output, const char *key, const StopRequest *stop) noexcept
    : OpenedFiles(std::move(input), std::move(output), bytes_of(key), stop) {}

OpenedFiles::OpenedFiles(File input, File output, std::span<const unsigned char> key,
                         const StopRequest *stop) noexcept
    : input_(std::move(input)),
      output_(std::move(output)),
      stop_(stop),
      opening_result_(check(key)) {
    input_.stop_when(stop);
    output_.stop_when(stop);
}

std::int32_t OpenedFiles::check(std::span<const unsigned char> key) noexcept {
    if (!input_) return result::input_failed;
    if (!output_) return result::output_failed;
    // Must come before truncate(), which would otherwise empty the input.
    if (output_.is_same_file(input_)) {
        output_.close();
        return result::output_failed;
    }
    if (output_.is_regular() && !output_.truncate()) return result::output_failed;
    key_ = key;
    if (key_.size() < min_key_length) return result::key_too_short;
    return result::ok;
}

std::int32_t OpenedFiles::fail(std::int32_t code) noexcept {
    input_.close();
    // Emptying needs the descriptor still open, so it precedes close().
    const bool emptied = !output_.is_regular() || output_.truncate();
    output_.close();
    return emptied ? code : result::output_failed;
}

std::int32_t OpenedFiles::finish() noexcept {
    input_.close();
    return output_.close_or_empty() ? result::ok : result::output_failed;
}

}  // namespace korin
