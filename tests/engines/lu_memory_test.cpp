#include "engines/lu_memory.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <Eigen/SparseLU>

#include "engines/barrier_models.hpp"
#include "engines/factor_slot.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using Factorization = Eigen::SparseLU<LuMatrix, Eigen::COLAMDOrdering<int>>;

// An n x n matrix with a nonzero diagonal and `extra` more entries per
// column at random rows, values random.
LuMatrix random_matrix(int n, int extra, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> row(0, n - 1);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<Eigen::Triplet<double, int>> entries;
  for (int j = 0; j < n; ++j) {
    entries.emplace_back(j, j, 0.5 + value(gen));
    for (int k = 0; k < extra; ++k) entries.emplace_back(row(gen), j, value(gen));
  }
  LuMatrix A(n, n);
  A.setFromTriplets(entries.begin(), entries.end());
  A.makeCompressed();
  return A;
}

// Entries of R in (A Q)'(A Q) = R'R by plain symbolic elimination on the
// dense pattern.
std::uint64_t cholesky_entries(const LuMatrix& A, const LuColumnOrder& order) {
  const int n = static_cast<int>(A.cols());
  std::vector<std::vector<int>> rows(n);
  for (int j = 0; j < n; ++j)
    for (LuMatrix::InnerIterator it(A, j); it; ++it) rows[it.row()].push_back(order.indices()(j));
  std::vector<std::vector<char>> filled(n, std::vector<char>(n, 0));
  for (const auto& columns : rows)
    for (int a : columns)
      for (int b : columns) filled[a][b] = 1;
  std::uint64_t entries = 0;
  for (int k = 0; k < n; ++k)
    for (int i = k; i < n; ++i) {
      if (!filled[k][i]) continue;
      ++entries;
      for (int j = i; j < n; ++j)
        if (filled[k][j]) filled[i][j] = filled[j][i] = 1;
    }
  return entries;
}

struct Case {
  int n;
  int extra;
  unsigned seed;
};
const Case kCases[] = {{1, 0, 1}, {12, 0, 2}, {12, 11, 3}, {40, 1, 4}, {40, 2, 5},
                       {60, 3, 6}, {60, 1, 7}, {80, 2, 8}};

TEST(LuMemory, PatternBoundHoldsTheFactorsOfEveryPivotOrder) {
  for (const Case& c : kCases) {
    const LuMatrix pattern = random_matrix(c.n, c.extra, c.seed);
    Factorization analysed;
    analysed.analyzePattern(pattern);
    const LuStructureBound bound = sparse_lu_structure_bound(pattern, analysed.colsPermutation());
    const LuStructureBound dense = dense_lu_structure_bound(c.n);
    const std::string label = "n " + std::to_string(c.n) + ", seed " + std::to_string(c.seed);
    // U's rows: exactly the rows of R.
    EXPECT_EQ(bound.u_entries, cholesky_entries(pattern, analysed.colsPermutation())) << label;
    EXPECT_LE(bound.l_entries, dense.l_entries) << label;
    EXPECT_LE(bound.u_entries, dense.u_entries) << label;
    // Other values on the same pattern make partial pivoting choose other rows.
    for (unsigned values = 0; values < 5; ++values) {
      LuMatrix A = random_matrix(c.n, c.extra, c.seed);
      std::mt19937 gen(values);
      std::uniform_real_distribution<double> value(-1.0, 1.0);
      for (int k = 0; k < A.nonZeros(); ++k) A.valuePtr()[k] = value(gen);
      Factorization lu;
      lu.analyzePattern(A);
      lu.factorize(A);
      if (lu.info() != Eigen::Success) continue;
      EXPECT_LE(static_cast<std::uint64_t>(lu.nnzL()), bound.l_entries) << label;
      EXPECT_LE(static_cast<std::uint64_t>(lu.nnzU()), bound.u_entries) << label;
    }
  }
}

TEST(LuMemory, PeakBoundCoversWhatTheFactorisationTakes) {
  // Large fill (factors of about 300 thousand entries from 6 thousand) with
  // exactly the bound's room left to the factorisation: it must complete.
  const LuMatrix A = random_matrix(2048, 2, 5);
  Factorization lu;
  lu.analyzePattern(A);
  const std::uint64_t peak = sparse_lu_peak_bytes(
      A.cols(), A.nonZeros(), sparse_lu_structure_bound(A, lu.colsPermutation()));
  const std::string outcome = testing::describe_with_memory_limit(peak, [&] {
    lu.factorize(A);
    return lu.info() == Eigen::Success ? std::string("factorised") : lu.lastErrorMessage();
  });
  EXPECT_EQ(outcome, "factorised");
}

TEST(LuMemory, CheckRefusesAFactorisationThatMayNotFit) {
  const LuMatrix A = random_matrix(3000, 2, 5);
  Factorization lu;
  lu.analyzePattern(A);
  // The dense bound (210 MiB) does not fit 96 MiB, the pattern's bound (about
  // 50 MiB) does; with 16 MiB neither does, and the factorisation is refused
  // before it starts.
  const auto check = [&] {
    check_sparse_lu_memory(A, lu.colsPermutation(), "test factorization", 0, nullptr);
    return std::string("fits");
  };
  EXPECT_EQ(testing::describe_with_memory_limit(96 << 20, check), "fits");
  const std::string refused = testing::describe_with_memory_limit(16 << 20, check);
  EXPECT_EQ(refused.rfind("Out of memory in test factorization: the sparse LU factors of order "
                          "3000 may need up to ",
                          0),
            0u)
      << refused;
}

// What the factorisation on a worker was promised counts as taken in every
// other check, until the worker gives the slot back.
TEST(LuMemory, CheckCountsWhatTheWorkerWasPromised) {
  const LuMatrix A = random_matrix(50, 2, 5);
  Factorization lu;
  lu.analyzePattern(A);
  const auto fits = [&] {
    return sparse_lu_memory_check(A, lu.colsPermutation(), 0, nullptr).fits;
  };
  ASSERT_TRUE(testing::factor_slot_frees());
  ASSERT_TRUE(fits());
  ASSERT_TRUE(take_factor_slot({}));
  promise_factor_bytes(UINT64_MAX);  // more than any process has
  const LuMemoryCheck refused = sparse_lu_memory_check(A, lu.colsPermutation(), 0, nullptr);
  release_factor_slot();
  EXPECT_FALSE(refused.fits);
  EXPECT_EQ(refused.available, 0u);
  EXPECT_GT(refused.need, 0u);
  EXPECT_EQ(lu_memory_message(refused, "test factorization"),
            "Out of memory in test factorization: the sparse LU factors of order 50 may need up "
            "to " + std::to_string(refused.need / (1 << 20) + (refused.need % (1 << 20) != 0)) +
                " MiB, 0 MiB available");
  EXPECT_TRUE(fits());
}

// Orders far beyond any model: the counts and bytes stop at UINT64_MAX and
// never come back down, where the plain products wrapped (the work count
// from order 2,097,153, the dense byte bound from 901,469,152) and a wrapped
// bound could let a factorisation start unchecked.
TEST(LuMemory, BoundsSaturateInsteadOfWrapping) {
  using Wide = unsigned __int128;
  const auto clamped = [](Wide v) { return v > UINT64_MAX ? UINT64_MAX : std::uint64_t(v); };
  for (const std::int64_t n : {std::int64_t{1}, std::int64_t{2}, std::int64_t{3}, std::int64_t{7},
                               std::int64_t{2097152}, std::int64_t{2097153},
                               std::int64_t{4294967295}, std::int64_t{4294967296},
                               std::int64_t{1} << 40, INT64_MAX}) {
    const LuStructureBound dense = dense_lu_structure_bound(n);
    const auto w = static_cast<Wide>(n);
    const Wide work = n > (std::int64_t{1} << 40) ? Wide(UINT64_MAX) + 1
                                                   : (w - 1) * w * (2 * w - 1) / 6;
    EXPECT_EQ(dense.l_entries, clamped(w * (w + 1) / 2)) << n;
    EXPECT_EQ(dense.u_entries, dense.l_entries) << n;
    EXPECT_EQ(dense.multiply_adds, clamped(work)) << n;
  }
  std::uint64_t last = 0;
  for (const std::int64_t n : {std::int64_t{901469151}, std::int64_t{901469152},
                               std::int64_t{901469153}, std::int64_t{1} << 33,
                               std::int64_t{1} << 62}) {
    const std::uint64_t peak = sparse_lu_peak_bytes(n, n, dense_lu_structure_bound(n));
    EXPECT_GE(peak, last) << n;
    last = peak;
  }
  EXPECT_EQ(last, UINT64_MAX);
  EXPECT_EQ(sparse_lu_peak_bytes(INT64_MAX, INT64_MAX, dense_lu_structure_bound(INT64_MAX)),
            UINT64_MAX);
}

}  // namespace
}  // namespace movarek
