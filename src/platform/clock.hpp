// The calendar clock whose seconds seed the start values of an encryption.
#pragma once

#include <cstdint>

namespace korin {

using ClockSeconds = std::uint32_t;

// Reads the calendar clock, in whole seconds.
ClockSeconds clock_seconds() noexcept;

}  // namespace korin
