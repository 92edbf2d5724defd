// Each road of the convexity proof, reached by a model built for it.
#include <limits>

#include "movarek/model.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

constexpr double kInf = std::numeric_limits<double>::infinity();

// n free columns, no rows, Hessian diag(d) + Q.
Model quadratic_model(std::int64_t n, std::vector<Entry> q, std::vector<double> d = {}) {
  Model m;
  m.A = Sparse::build(0, n, {});
  m.Q = Sparse::build(n, n, std::move(q));
  m.c.assign(n, 0.0);
  m.d = d.empty() ? std::vector<double>(n, 0.0) : std::move(d);
  m.col_lower.assign(n, -kInf);
  m.col_upper.assign(n, kInf);
  m.var_types.assign(n, VarType::continuous);
  for (std::int64_t j = 0; j < n; ++j) m.variable_names.push_back("x" + std::to_string(j));
  return m;
}

// `blocks` copies of a dense symmetric k x k block down the diagonal.
std::vector<Entry> block_diagonal(std::int64_t blocks, const std::vector<std::vector<double>>& b) {
  std::vector<Entry> out;
  const auto k = static_cast<std::int64_t>(b.size());
  for (std::int64_t s = 0; s < blocks; ++s)
    for (std::int64_t i = 0; i < k; ++i)
      for (std::int64_t j = 0; j < k; ++j)
        if (b[i][j] != 0) out.push_back({s * k + i, s * k + j, b[i][j]});
  return out;
}

TEST(Convexity, SmallModels) {
  // Diagonal dominance settles a singular PSD matrix without elimination.
  EXPECT_NO_THROW(quadratic_model(2, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}).validate());
  // d and Q add up on the diagonal: Q alone is not dominant, diag(d) + Q is.
  EXPECT_NO_THROW(quadratic_model(2, {{0, 1, 2}, {1, 0, 2}}, {2, 2}).validate());
  // Not dominant but positive definite: the dense elimination proves it.
  EXPECT_NO_THROW(quadratic_model(2, {{0, 0, 1}, {0, 1, 2}, {1, 0, 2}, {1, 1, 5}}).validate());
  // Pivot 1, then 1 - 4 = -3.
  expect_error([] { quadratic_model(2, {{0, 0, 1}, {0, 1, 2}, {1, 0, 2}, {1, 1, 1}}).validate(); },
               "UNSUPPORTED: quadratic objective is not PSD");
  // A zero pivot with a nonzero below it.
  expect_error([] { quadratic_model(2, {{0, 1, 1}, {1, 0, 1}, {1, 1, 1}}).validate(); },
               "UNSUPPORTED: quadratic objective is not PSD");
  // A zero pivot with only zeros below it is skipped.
  EXPECT_NO_THROW(quadratic_model(3, {{1, 1, 1}, {1, 2, 2}, {2, 1, 2}, {2, 2, 5}}).validate());
}

TEST(Convexity, DuplicateEntriesThatPassSymmetryAreRefused) {
  Model m = quadratic_model(2, {{0, 0, 1}});
  m.Q.row_ptr = {0, 2, 2};
  m.Q.col_idx = {0, 0};
  m.Q.values = {1, 1};
  expect_error([&] { m.validate(); }, "Invalid quadratic coefficient/index");
}

// Above 256 columns the sparse roads run.
TEST(Convexity, LargeModels) {
  // Positive definite (eigenvalues 2.2 and 0.4), not diagonally dominant: LDL' proves it.
  const std::vector<std::vector<double>> definite = {{1, 0.6, 0.6}, {0.6, 1, 0.6}, {0.6, 0.6, 1}};
  EXPECT_NO_THROW(quadratic_model(300, block_diagonal(100, definite)).validate());

  // Singular PSD (rank one): LDL' meets a zero pivot, the exact elimination
  // cancels to exact zeros and accepts.
  const std::vector<std::vector<double>> singular = {{1, 2}, {2, 4}};
  EXPECT_NO_THROW(quadratic_model(300, block_diagonal(150, singular)).validate());

  const std::vector<std::vector<double>> indefinite = {{1, 2}, {2, 1}};
  expect_error([&] { quadratic_model(300, block_diagonal(150, indefinite)).validate(); },
               "UNSUPPORTED: sparse Q has negative curvature");

  const std::vector<std::vector<double>> zero_pivot = {{0, 1}, {1, 0}};
  expect_error([&] { quadratic_model(300, block_diagonal(150, zero_pivot)).validate(); },
               "UNSUPPORTED: uncertain singular sparse Q curvature");
}

// A 2-D grid whose diagonal is slightly below its neighbour sum: indefinite,
// but its Schur complements stay positive long enough for the elimination's
// fill to exceed the guard first.
TEST(Convexity, FillGuardBoundsTheExactElimination) {
  const std::int64_t side = 200;
  const std::int64_t n = side * side;
  std::vector<Entry> q;
  for (std::int64_t r = 0; r < side; ++r) {
    for (std::int64_t c = 0; c < side; ++c) {
      const std::int64_t i = r * side + c;
      q.push_back({i, i, 3.999});
      if (c + 1 < side) q.push_back({i, i + 1, -1}), q.push_back({i + 1, i, -1});
      if (r + 1 < side) q.push_back({i, i + side, -1}), q.push_back({i + side, i, -1});
    }
  }
  expect_error([&] { quadratic_model(n, q).validate(); },
               "UNSUPPORTED: sparse PSD validation fill guard");
}

}  // namespace
}  // namespace movarek
