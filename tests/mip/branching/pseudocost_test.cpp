/*
 * Tests Pseudocost::update, which folds the gain (child - parent) / distance, floored at zero,
 * into a running mean with a count. Observations that cannot be measured are ignored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mip/search_state.hpp"

namespace movarek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Pseudocost, RunningMeanOfTheGainPerUnitDistance) {
  Pseudocost p;
  p.update(1.0, 3.0, 0.5);  // gain 4
  p.update(2.0, 1.0, 1.0);  // a loss counts as gain 0
  // Gains 4, 0 and 2 give the mean (4 + 0 + 2) / 3 = 2.
  p.update(0.0, 5.0, 2.5);  // gain 2
  EXPECT_EQ(p.count, 3);
  EXPECT_DOUBLE_EQ(p.mean, 2.0);
}

TEST(Pseudocost, ObservationsThatCannotBeMeasuredChangeNothing) {
  struct Case {
    double parent, child, distance;
  };
  const double nan = std::nan("");
  const Case cases[] = {{kInf, 1.0, 1.0},  {1.0, -kInf, 1.0},   {nan, 1.0, 1.0},
                        {0.0, 1.0, 0.0},   {0.0, 1.0, -1.0},    {0.0, 1.0, nan},
                        {-1e308, 1e308, 1e-10}};  // gain overflows
  for (const Case& c : cases) {
    // The brace order is mean then count: a mean of 7.0 from 3 observations.
    Pseudocost p{7.0, 3};
    p.update(c.parent, c.child, c.distance);
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.mean, 7.0);
  }
}

}  // namespace
}  // namespace movarek
