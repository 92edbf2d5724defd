/*
 * Checks the gathered CSR kernels against the Sparse reference. gather_product must reproduce
 * Sparse::multiply bit for bit with both narrow (32-bit) and wide index arrays. The counted
 * gather_transpose must equal gathering the explicit transpose, array by array. The branch-free
 * min_of and max_of must match std::min and std::max down to the sign bit and NaN. Empty shapes
 * must still give a one-entry pointer array.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "solver/csr_kernels.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

TEST(CsrKernels, GatherMatchesSparseMultiplyBitForBit) {
  // Values and a vector whose products round, so any change of order shows.
  std::vector<Entry> entries;
  for (std::int64_t i = 0; i < 7; ++i)
    for (std::int64_t j = 0; j < 9; ++j)
      if ((i * 5 + j * 3) % 4 != 0) entries.push_back({i, j, 1.0 / (1.0 + i + 0.37 * j)});
  const Sparse a = Sparse::build(7, 9, entries);
  std::vector<double> x(9);
  for (std::size_t j = 0; j < x.size(); ++j) x[j] = 0.1 * static_cast<double>(j) - 0.33;
  const std::vector<double> expected = a.multiply(x);
  std::vector<double> y(7);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = 0.7 - 0.21 * static_cast<double>(i);
  const std::vector<double> expected_t = a.transpose().multiply(y);
  for (bool narrow : {true, false}) {
    const GatherMatrix g = gather_matrix(a, narrow);
    // Starting at -1 means a row the kernel never writes cannot pass as a computed zero.
    std::vector<double> out(7, -1.0);
    gather_product(g, x.data(), out.data());
    // Vector equality compares doubles with ==, so a different order of additions in a row would
    // likely break exact agreement.
    EXPECT_EQ(out, expected) << narrow;
    // The counted transpose is the transpose, entry for entry.
    const GatherMatrix t = gather_transpose(a, narrow);
    const GatherMatrix reference = gather_matrix(a.transpose(), narrow);
    EXPECT_EQ(t.rows, 9);
    EXPECT_EQ(t.cols, 7);
    // All index arrays are compared whatever the narrow flag is, so both builders must fill, or
    // leave unfilled, the same ones.
    EXPECT_EQ(t.narrow_ptr, reference.narrow_ptr);
    EXPECT_EQ(t.narrow_cols, reference.narrow_cols);
    EXPECT_EQ(t.wide_ptr, reference.wide_ptr);
    EXPECT_EQ(t.wide_cols, reference.wide_cols);
    EXPECT_EQ(t.values, reference.values);
    std::vector<double> back(9, -1.0);
    gather_product(t, y.data(), back.data());
    EXPECT_EQ(back, expected_t) << narrow;
  }
}

// memcmp compares the stored bits, so 0.0 and -0.0 differ, and a NaN matches a NaN with the same
// bits, unlike ==.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(CsrKernels, BranchFreeMinMaxAreStdMinMax) {
  const double inf = std::numeric_limits<double>::infinity();
  // The signed zeros and NaN are where argument order matters: std::min(0.0, -0.0) is 0.0 but
  // std::min(-0.0, 0.0) is -0.0, and std::min(NaN, 1.5) is NaN while std::min(1.5, NaN) is 1.5.
  const double values[] = {0.0, -0.0, 1.5, -2.0, inf, -inf, std::nan("")};
  for (double a : values) {
    for (double b : values) {
      EXPECT_TRUE(same_bits(min_of(a, b), std::min(a, b))) << a << " " << b;
      EXPECT_TRUE(same_bits(max_of(a, b), std::max(a, b))) << a << " " << b;
    }
  }
}

TEST(CsrKernels, EmptyMatrices) {
  const GatherMatrix none = gather_matrix(Sparse{}, true);
  EXPECT_EQ(none.narrow_ptr, std::vector<std::int32_t>{0});
  EXPECT_EQ(gather_transpose(Sparse::build(3, 0, {}), true).narrow_ptr,
            std::vector<std::int32_t>{0});
  const GatherMatrix rows_only = gather_matrix(Sparse::build(3, 0, {}), true);
  std::vector<double> out(3, -1.0);
  // With zero columns there is nothing to read from x, so nullptr is passed; every one of the 3
  // rows must still be overwritten with 0.0.
  gather_product(rows_only, nullptr, out.data());
  EXPECT_EQ(out, std::vector<double>(3, 0.0));
  // 2147483647 is the largest std::int32_t value, and one more no longer fits.
  EXPECT_TRUE(fits_narrow(2147483647));
  EXPECT_FALSE(fits_narrow(2147483648LL));
}

}  // namespace
}  // namespace movarek
