// Wall time of the solver's stages, on the monotonic clock.
#pragma once

#include <chrono>

namespace movarek {

using SolveClock = std::chrono::steady_clock;

// Seconds since `start`: monotonic nanoseconds divided by 1e9.
double seconds_since(SolveClock::time_point start);

}  // namespace movarek
