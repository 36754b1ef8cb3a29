/*
 * Text for a terminal goes out as the same bytes a file would get, and no input is read here as
 * Unicode characters.
 */
#include <unistd.h>

#include "platform/console.hpp"

namespace korin::cli::platform {

bool is_terminal(Handle handle) noexcept { return isatty(handle) != 0; }

bool write_text(std::FILE *stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool read_console_input(std::string &) { return false; }

const char *const end_of_input_keys = "Ctrl-D";
const char *const erase_line = "\r\033[K";

}  // namespace korin::cli::platform
