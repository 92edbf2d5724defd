#include <cmath>
#include <limits>

#include "movarek/pdhg.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

const double kLn2 = std::log(2.0);

TEST(PrimalWeightController, WorkedValues) {
  PrimalWeightController pid;
  // Target weight 2: e = -ln 2, I = -ln 2, no derivative yet, u = -0.31 ln 2.
  const double first = pid.update(1.0, 1.0L, 4.0L);
  EXPECT_DOUBLE_EQ(first, std::pow(2.0, 0.31));
  EXPECT_DOUBLE_EQ(pid.integral, -kLn2);
  EXPECT_DOUBLE_EQ(pid.previous_error, -kLn2);
  EXPECT_TRUE(pid.has_previous);

  // Second update at 2^0.31: e = -0.69 ln 2, I = -1.69 ln 2, D = 0.031 ln 2,
  // u = (-0.207 - 0.0169 + 0.031) ln 2 = -0.1929 ln 2.
  const double second = pid.update(first, 1.0L, 4.0L);
  EXPECT_NEAR(second, std::pow(2.0, 0.5029), 1e-12);
  EXPECT_NEAR(pid.integral, -1.69 * kLn2, 1e-12);
  EXPECT_NEAR(pid.previous_error, -0.69 * kLn2, 1e-12);
}

TEST(PrimalWeightController, StepAndWeightLimits) {
  PrimalWeightController shrink;
  // e clamps to 10, the step to ln 4: exactly a factor 4 down.
  EXPECT_DOUBLE_EQ(shrink.update(1.0, 1e300L, 1e-20L), 0.25);
  EXPECT_EQ(shrink.previous_error, 10.0);
  EXPECT_EQ(shrink.integral, 10.0);

  PrimalWeightController top;
  const double limit = std::exp(9.210340371976184);
  EXPECT_EQ(top.update(1e4, 1e-20L, 1e300L), limit);
  EXPECT_EQ(top.integral, 0.0);  // clamped: the integral keeps its value
  EXPECT_EQ(top.previous_error, -10.0);
  EXPECT_TRUE(top.has_previous);
}

TEST(PrimalWeightController, UnusableInputsChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const long double huge = std::numeric_limits<long double>::infinity();
  struct Case {
    double weight;
    long double primal, dual;
  };
  const Case cases[] = {{1.0, 1e-24L, 1.0L}, {1.0, 1.0L, 1e-24L}, {0.0, 1.0L, 4.0L},
                        {-1.0, 1.0L, 4.0L},  {nan, 1.0L, 4.0L},    {1.0, huge, 4.0L},
                        {1.0, 1.0L, static_cast<long double>(nan)}};
  for (const Case& c : cases) {
    PrimalWeightController pid;
    pid.integral = 0.5;
    pid.previous_error = 0.25;
    const double out = pid.update(c.weight, c.primal, c.dual);
    if (std::isnan(c.weight)) {
      EXPECT_TRUE(std::isnan(out));
    } else {
      EXPECT_EQ(out, c.weight);
    }
    EXPECT_EQ(pid.integral, 0.5);
    EXPECT_EQ(pid.previous_error, 0.25);
    EXPECT_FALSE(pid.has_previous);
  }
}

}  // namespace
}  // namespace movarek
