/*
 * Tests power_norm on Sparse matrices built with Sparse::build. It returns 0 for a non-positive
 * iteration count or a matrix with no entries, and converges from below to the largest singular
 * value on small cases. It keeps matrices with entries near 1e300 from overflowing and returns
 * identical bits on repeated runs.
 */
#include <cmath>
#include <cstring>

#include "movarek/pdhg.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

TEST(PowerNorm, NothingToEstimate) {
  const Sparse a = Sparse::build(2, 2, {{0, 0, 3.0}});
  EXPECT_EQ(power_norm(a, 0), 0.0);
  EXPECT_EQ(power_norm(a, -5), 0.0);
  EXPECT_EQ(power_norm(Sparse::build(2, 3, {}), 10), 0.0);
  EXPECT_EQ(power_norm(Sparse{}, 10), 0.0);
}

TEST(PowerNorm, SmallMatrices) {
  EXPECT_EQ(power_norm(Sparse::build(1, 1, {{0, 0, 5.0}}), 1), 5.0);

  const Sparse diag = Sparse::build(2, 2, {{0, 0, 3.0}, {1, 1, 4.0}});
  double previous = 0.0;
  for (int iterations : {1, 5, 50, 200}) {
    const double estimate = power_norm(diag, iterations);
    // For diag(3, 4) the true norm is 4, so no estimate may exceed it beyond one rounding step.
    EXPECT_LE(estimate, 4.0 * (1.0 + 1e-15)) << iterations;
    EXPECT_GE(estimate, previous) << iterations;  // the best over more iterations
    previous = estimate;
  }
  EXPECT_NEAR(previous, 4.0, 1e-12);

  // One row [1 -1 2]: norm sqrt(6), reached after the first back-projection.
  const Sparse row = Sparse::build(1, 3, {{0, 0, 1.0}, {0, 1, -1.0}, {0, 2, 2.0}});
  EXPECT_NEAR(power_norm(row, 3), std::sqrt(6.0), 1e-14);
  // Huge entries do not overflow the estimate.
  const Sparse big = Sparse::build(2, 2, {{0, 0, 1e300}, {1, 1, 2e300}});
  // The estimate is divided by 2e300 so the check is relative, since an absolute tolerance means
  // nothing at this scale.
  EXPECT_NEAR(power_norm(big, 200) / 2e300, 1.0, 1e-12);
}

TEST(PowerNorm, RepeatsBitForBit) {
  const Sparse a = Sparse::build(
      3, 4, {{0, 0, 1.5}, {0, 2, -0.7}, {1, 1, 2.0}, {1, 3, 0.3}, {2, 0, -1.1}, {2, 3, 0.9}});
  const double first = power_norm(a, 17);
  const double second = power_norm(a, 17);
  // memcmp compares bytes, which is stricter than ==: a last-bit difference must also fail.
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  EXPECT_GT(first, 0.0);
}

}  // namespace
}  // namespace movarek
