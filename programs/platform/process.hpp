// What the process keeps from others while it holds a key: no core file or
// crash dump of its memory, and no copy of a key in its environment.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace korin::cli::platform {

// Keeps the memory out of core files (and on Linux from tracing by other
// processes of the user); returns what restore_dumps() takes to undo it.
int keep_memory_from_dumps() noexcept;
void restore_dumps(int before) noexcept;

// Hands the value of the environment variable `name` (in UTF-8 on Windows)
// to `take`, then overwrites the process's copy of it, so that the process
// holds it once; false, and `take` is not called, when it is not set.
bool take_variable(const std::string &name, const std::function<void(std::string_view)> &take);

}  // namespace korin::cli::platform
