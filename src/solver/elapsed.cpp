/*
 * Converts the steady-clock time elapsed since a start point to seconds as a double.
 */
#include "solver/elapsed.hpp"

namespace movarek {

double seconds_since(SolveClock::time_point start) {
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(SolveClock::now() - start)
                 .count()) /
         1e9;
}

}  // namespace movarek
