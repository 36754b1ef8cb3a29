#include <ctime>

#include "operations/operations.hpp"

namespace korin {

ClockSeconds clock_seconds() noexcept { return static_cast<ClockSeconds>(std::time(nullptr)); }

}  // namespace korin
