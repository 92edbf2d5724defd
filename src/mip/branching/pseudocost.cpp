/*
 * Keeps a running mean of objective gain per unit of branching distance.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "mip/search_state.hpp"

namespace movarek {

void Pseudocost::update(double parent, double child, double distance) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  if (!(std::fabs(parent) <= kLargest && std::fabs(child) <= kLargest)) return;
  if (!(distance > 0.0)) return;
  // A worse child objective counts as a gain; an improvement counts as zero.
  const double gain = std::max(child - parent, 0.0) / distance;
  if (!(std::fabs(gain) <= kLargest)) return;
  count += 1;
  // Incremental mean: count 1 and mean 2 with a gain of 4 give count 2 and mean 3.
  mean += (gain - mean) / static_cast<double>(count);
}

}  // namespace movarek
