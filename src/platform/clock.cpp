/*
 * Supplies the current time from the C library as ClockSeconds.
 */
#include <ctime>

#include "platform/clock.hpp"

namespace korin {

ClockSeconds clock_seconds() noexcept { return static_cast<ClockSeconds>(std::time(nullptr)); }

}  // namespace korin
