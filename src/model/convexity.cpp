/*
 * Proves that the Hessian diag(d) + Q is positive semidefinite, trying cheaper tests first.
 * check_convexity first runs diagonally_dominant, which also rejects bad offsets, indices and
 * values in every row, so the later stages can index Q without checks. A model of at most 256
 * columns then goes to dense elimination. A larger one is built as an Eigen matrix and tried with
 * an LDL' factorisation; when that proves nothing, it is eliminated on ordered row maps. Each
 * stage either returns, which accepts the model, or throws; only the LDL' stage may hand the
 * question on.
 */
#include "model/convexity.hpp"

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

namespace movarek {

namespace {

using Ext = long double;  // x87 80-bit extended precision on this platform

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// True for every finite value: NaN fails the comparison and infinities exceed max, so both count
// as non-finite.
bool finite_ext(Ext v) { return std::fabs(v) <= std::numeric_limits<Ext>::max(); }

// The largest n sent to dense elimination, at most 65,536 extended entries; the other limits cap
// Eigen's int indices, the Schur updates and the live stored entries of exact_elimination.
constexpr std::int64_t kDenseLimit = 256;
constexpr std::int64_t kIndexLimit = 2147483647;
constexpr std::int64_t kUpdateLimit = 5000000;
constexpr std::int64_t kStoredLimit = 1000000;

using SpMat = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// Gershgorin: every row of diag(d) + Q has its off-diagonal absolute sum at
// most its diagonal. Also rejects unsorted or duplicate column indices.
bool diagonally_dominant(const Model& model, std::int64_t n) {
  const Sparse& Q = model.Q;
  bool all_pass = true;
  for (std::int64_t j = 0; j < n; ++j) {
    if (Q.row_ptr[j + 1] < Q.row_ptr[j]) fail("Invalid quadratic CSR offsets");
    Ext diag = model.d[j];
    Ext off = 0.0L;
    std::int64_t previous = -1;
    for (std::int64_t k = Q.row_ptr[j]; k < Q.row_ptr[j + 1]; ++k) {
      const std::int64_t col = Q.col_idx[k];
      const double v = Q.values[k];
      // The negated comparison also catches NaN and infinities; col <= previous rejects both an
      // unsorted row and a repeated column.
      if (col <= previous || col >= n || !(std::fabs(v) <= std::numeric_limits<double>::max()))
        fail("Invalid quadratic coefficient/index");
      previous = col;
      if (col == j)
        diag += v;
      else
        off += std::fabs(static_cast<Ext>(v));
    }
    // The loop goes on after a failing row so that every row is validated. Example: d = 0,
    // diagonal 3 and off-diagonals -1 and 2 give off 3 <= diag 3, which passes.
    if (!(off <= diag)) all_pass = false;
  }
  return all_pass;
}

// Symmetric elimination without pivoting on the dense extended-precision Hessian.
void dense_elimination(const Model& model, std::int64_t n) {
  const Sparse& Q = model.Q;
  std::vector<Ext> M(static_cast<std::size_t>(n * n), 0.0L);
  auto at = [&](std::int64_t r, std::int64_t c) -> Ext& { return M[r * n + c]; };
  for (std::int64_t i = 0; i < n; ++i) {
    at(i, i) = model.d[i];
    for (std::int64_t k = Q.row_ptr[i]; k < Q.row_ptr[i + 1]; ++k) at(i, Q.col_idx[k]) += Q.values[k];
  }
  for (std::int64_t k = 0; k < n; ++k) {
    const Ext p = at(k, k);
    // Each pivot must be nonnegative and finite. Example: Q = [[1,2],[2,1]] gives pivot 1, then 1
    // - 2*2/1 = -3 at the second step, which throws.
    if (p < 0 || !finite_ext(p)) fail("UNSUPPORTED: quadratic objective is not PSD");
    // A zero pivot is allowed only with a zero column below it; in a PSD matrix a zero diagonal
    // entry forces its whole row and column to zero.
    if (p == 0) {
      for (std::int64_t r = k + 1; r < n; ++r)
        if (at(r, k) != 0) fail("UNSUPPORTED: quadratic objective is not PSD");
      continue;
    }
    for (std::int64_t r = k + 1; r < n; ++r) {
      for (std::int64_t c = r; c < n; ++c) {
        // Updates the lower entry (c, r), c >= r, of the Schur complement from column k and
        // mirrors it, so the matrix stays symmetric.
        at(c, r) = at(c, r) - at(c, k) * at(r, k) / p;
        at(r, c) = at(c, r);
      }
    }
  }
}

// Duplicates are summed, so d[i] and Q's diagonal entry at i add up; the full symmetric pattern is
// stored and the LDL' reads its lower triangle.
SpMat hessian(const Model& model, std::int64_t n) {
  const Sparse& Q = model.Q;
  std::vector<Eigen::Triplet<double, int>> triplets;
  triplets.reserve(static_cast<std::size_t>(n) + Q.values.size());
  for (std::int64_t i = 0; i < n; ++i)
    triplets.emplace_back(static_cast<int>(i), static_cast<int>(i), model.d[i]);
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t k = Q.row_ptr[i]; k < Q.row_ptr[i + 1]; ++k)
      triplets.emplace_back(static_cast<int>(i), static_cast<int>(Q.col_idx[k]), Q.values[k]);
  SpMat H(static_cast<int>(n), static_cast<int>(n));
  H.setFromTriplets(triplets.begin(), triplets.end());
  return H;
}

// LDL' with AMD ordering and no shift; proves definiteness when every pivot
// is positive and finite. A failure is not an error: the exact test follows.
bool ldlt_proves_definite(const SpMat& H) {
  Eigen::SimplicialLDLT<SpMat, Eigen::Lower, Eigen::AMDOrdering<int>> ldlt;
  // Offset 0 and scale 1: the matrix is factorised unshifted.
  ldlt.setShift(0.0, 1.0);
  ldlt.compute(H);
  if (ldlt.info() != Eigen::Success) return false;
  const auto D = ldlt.vectorD();
  for (Eigen::Index i = 0; i < D.size(); ++i)
    if (!(D[i] > 0.0) || !std::isfinite(D[i])) return false;
  return true;
}

// Exact symmetric elimination in AMD order on ordered row maps, bounded by
// the update and stored-entry guards.
void exact_elimination(const SpMat& H, std::int64_t n) {
  Eigen::AMDOrdering<int> amd;
  Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> perm;
  amd(H, perm);
  const Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> inverse = perm.inverse();
  SpMat P(static_cast<int>(n), static_cast<int>(n));
  // Applies the AMD permutation symmetrically to the matrix given by its lower triangle, giving
  // the full permuted matrix P.
  P = H.selfadjointView<Eigen::Lower>().twistedBy(inverse);

  std::vector<std::map<std::int64_t, Ext>> rows(static_cast<std::size_t>(n));
  std::int64_t stored = n;
  // Each row is seeded with its diagonal so that rows[k][k] exists even when zero; stored starts
  // at n for these entries.
  for (std::int64_t i = 0; i < n; ++i) rows[i].emplace(i, 0.0L);
  for (int col = 0; col < P.outerSize(); ++col) {
    for (SpMat::InnerIterator it(P, col); it; ++it) {
      const std::int64_t r = it.row();
      const std::int64_t c = it.col();
      // Rows keep only the upper triangle, c >= r, though P stores both.
      if (c < r) continue;
      auto [pos, inserted] = rows[r].emplace(c, 0.0L);
      if (inserted) ++stored;
      pos->second += static_cast<Ext>(it.value());
    }
  }

  std::int64_t updates = 0;
  std::vector<std::pair<std::int64_t, Ext>> L;
  for (std::int64_t k = 0; k < n; ++k) {
    const Ext p = rows[k][k];
    if (!finite_ext(p) || p < 0) fail("UNSUPPORTED: sparse Q has negative curvature");
    L.clear();
    for (const auto& [c, v] : rows[k])
      if (c > k && v != 0) L.emplace_back(c, v);
    // A zero pivot with a nonzero entry to its right is rejected.
    if (p == 0 && !L.empty()) fail("UNSUPPORTED: uncertain singular sparse Q curvature");
    if (p > 0) {
      // Subtracts the rank-one term L L' / p from the remaining upper triangle, with a and b both
      // right of k; each new fill-in entry raises stored.
      for (std::size_t a = 0; a < L.size(); ++a) {
        for (std::size_t b = a; b < L.size(); ++b) {
          ++updates;
          // Checked before each update: more than 5,000,000 updates or 1,000,000 live entries
          // throws instead of growing without bound.
          if (updates > kUpdateLimit || stored > kStoredLimit)
            fail("UNSUPPORTED: sparse PSD validation fill guard");
          auto [pos, inserted] = rows[L[a].first].emplace(L[b].first, 0.0L);
          if (inserted) ++stored;
          pos->second -= (L[a].second * L[b].second) / p;
        }
      }
    }
    // Row k is no longer needed: its entries leave the live count, and swapping with an empty map
    // frees its nodes.
    stored -= static_cast<std::int64_t>(rows[k].size());
    std::map<std::int64_t, Ext>().swap(rows[k]);
  }
}

}  // namespace

void check_convexity(const Model& model) {
  const auto n = static_cast<std::int64_t>(model.c.size());
  if (diagonally_dominant(model, n)) return;
  if (n <= kDenseLimit) {
    dense_elimination(model, n);
    return;
  }
  // Eigen indices are int here, so n and the triplet count n plus Q's entries must fit before the
  // casts in hessian.
  if (n > kIndexLimit || n + static_cast<std::int64_t>(model.Q.values.size()) > kIndexLimit)
    fail("UNSUPPORTED: sparse convexity factorization index limit");
  const SpMat H = hessian(model, n);
  if (ldlt_proves_definite(H)) return;
  exact_elimination(H, n);
}

}  // namespace movarek
