#include "solver/norm_bounds.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

TEST(NormBounds, RowColumnBound) {
  // Row sums 3 and 4, column sums 1, 4 and 2: sqrt(4) * sqrt(4).
  const Sparse a = Sparse::build(2, 3, {{0, 0, 1.0}, {0, 1, -2.0}, {1, 1, 2.0}, {1, 2, -2.0}});
  EXPECT_EQ(row_column_norm_bound(a), 4.0);
  EXPECT_EQ(row_column_norm_bound(Sparse::build(3, 2, {})), 0.0);
  EXPECT_EQ(row_column_norm_bound(Sparse::build(0, 0, {})), 0.0);
}

}  // namespace
}  // namespace movarek
