// How a file operation ends after a failure past the opening of its output:
// both files are closed and the output is left empty, so a partial output is
// never mistaken for a result.
#pragma once

#include <cstdint>

#include "operations/result_codes.hpp"
#include "platform/file_stream.hpp"

namespace korin {

// Returns `code`, or -2 when the output cannot be emptied.
inline std::int32_t fail_with_empty_output(File &input, File &output, const char *output_path,
                                           std::int32_t code) noexcept {
    input.close();
    output.close();
    return empty_file(output_path) ? code : result::output_failed;
}

// Finishes a file operation whose work is done: closes both files and
// reports a close error of the output as a failure to write it.
inline std::int32_t finish(File &input, File &output, const char *output_path) noexcept {
    input.close();
    if (!output.close())
        return fail_with_empty_output(input, output, output_path, result::output_failed);
    return result::ok;
}

}  // namespace korin
