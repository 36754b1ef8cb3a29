// The calendar clock whose seconds seed the start values of an encryption.
#pragma once

#include "format/start_values.hpp"

namespace korin {

// Reads the calendar clock, in whole seconds.
ClockSeconds clock_seconds() noexcept;

}  // namespace korin
