/*
 * Keeps a simplex basis as sparse LU factors of B0 plus a product-form eta file. FTRAN is an LU
 * solve followed by the etas in order; BTRAN applies the etas in reverse and then the transposed
 * LU solve. factorize_basis builds new factors aside and installs them only after they succeed, so
 * a failure leaves the old ones in force. BasisState holds the eta file, basic flags, cached basic
 * values and zero-kept scratch. replace_basis_column appends etas and triggers refactorisation,
 * and compute_reduced_costs prices every column from a BTRAN of the basic costs.
 */
#include "engines/basis_factor.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <Eigen/OrderingMethods>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include "engines/lu_memory.hpp"

namespace movarek {

using BasisMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

struct BasisFactor::Lu {
  Eigen::SparseLU<BasisMatrix, Eigen::COLAMDOrdering<int>> lu;
};

namespace {

// The eta count at which replace_basis_column refactorises.
constexpr std::size_t kRefactorAfter = 40;

// v = B0^-1 r or B0^-T r for m entries, r and v distinct buffers; the copy
// of r while nothing is factorised.
void lu_solve_into(const BasisFactor& factor, const double* r, double* v, bool transposed) {
  const auto m = static_cast<Eigen::Index>(factor.dimension);
  // An unfactorised B0 stands for the identity, so the solve is a copy.
  if (!factor.factorized || m == 0) {
    std::copy(r, r + m, v);
    return;
  }
  const Eigen::Map<const Eigen::VectorXd> in(r, m);
  Eigen::Map<Eigen::VectorXd> out(v, m);
  if (transposed)
    out = factor.lu->lu.transpose().solve(in);
  else
    out = factor.lu->lu.solve(in);
  // The comparison is false for NaN and both infinities, so one test catches every nonfinite
  // entry.
  for (Eigen::Index i = 0; i < m; ++i)
    if (!(std::fabs(v[i]) <= std::numeric_limits<double>::max()))
      throw std::runtime_error("Nonfinite sparse simplex basis solve");
}

}  // namespace

void factorize_basis(BasisFactor& factor, const StandardForm& form,
                     const std::vector<std::int32_t>& basis) {
  const auto m = static_cast<int>(basis.size());
  if (m == 0) return;
  const Sparse& At = form.At;
  std::vector<Eigen::Triplet<double, int>> triplets;
  for (int k = 0; k < m; ++k) {
    // At stores each column of A as a row, with col_idx giving A's row index. Basis column k is
    // therefore row basis[k] of At.
    const auto column = static_cast<std::size_t>(basis[static_cast<std::size_t>(k)]);
    for (std::int64_t e = At.row_ptr[column]; e < At.row_ptr[column + 1]; ++e)
      triplets.emplace_back(static_cast<int>(At.col_idx[e]), k, At.values[e]);
  }
  BasisMatrix B(m, m);
  B.setFromTriplets(triplets.begin(), triplets.end());
  B.makeCompressed();
  auto fresh = std::make_shared<BasisFactor::Lu>();
  fresh->lu.analyzePattern(B);
  // The factors of the basis in force stay until these succeed.
  check_sparse_lu_memory(B, fresh->lu.colsPermutation(), "simplex basis factorization", 0, nullptr);
  fresh->lu.factorize(B);
  if (fresh->lu.info() != Eigen::Success)
    throw std::runtime_error("Sparse simplex basis factorization failed");
  factor.lu = std::move(fresh);
  factor.dimension = m;
  factor.factorized = true;
}

std::vector<double> lu_solve(const BasisFactor& factor, const std::vector<double>& r,
                             bool transposed) {
  // Copying r also covers the case where r's length does not match dimension.
  if (!factor.factorized || factor.dimension == 0) return r;
  std::vector<double> v(static_cast<std::size_t>(factor.dimension));
  lu_solve_into(factor, r.data(), v.data(), transposed);
  return v;
}

BasisState::BasisState(StandardForm& form)
    : form_(form),
      m_(static_cast<std::int32_t>(form.b.size())),
      n_(static_cast<std::int32_t>(form.c.size())),
      is_basic_(static_cast<std::size_t>(n_), 0),
      artificial_(form.artificial.begin(), form.artificial.end()),
      rows32_(form.At.col_idx.begin(), form.At.col_idx.end()),
      work_(static_cast<std::size_t>(m_), 0.0),
      scatter_(static_cast<std::size_t>(m_), 0.0),
      cb_(static_cast<std::size_t>(m_), 0.0),
      reduced_(static_cast<std::size_t>(n_), 0.0) {
  // The factor starts unfactorised with dimension m, so solves act as the identity on m entries.
  factor_.dimension = m_;
  duals.assign(static_cast<std::size_t>(m_), 0.0);
  reset_basic_flags();
}

void BasisState::reset_basic_flags() {
  std::fill(is_basic_.begin(), is_basic_.end(), 0);
  for (std::int32_t k : form_.basis) is_basic_[static_cast<std::size_t>(k)] = 1;
}

void BasisState::refactorize() {
  // If this throws, the etas and the cached basic values stay as they were.
  factorize_basis(factor_, form_, form_.basis);
  etas_.clear();
  xb_valid_ = false;
}

void BasisState::apply_etas_forward(std::vector<double>& v, std::size_t from) const {
  for (std::size_t t = from; t < etas_.size(); ++t) {
    const EtaRecord& e = etas_[t];
    // This applies E^-1 for one eta: with pivot 2 and v[row] = 6, g = 3, and an entry of 3 in row
    // i lowers v[i] by 9.
    const double g = v[static_cast<std::size_t>(e.row)] / e.pivot;
    const std::size_t count = e.index.size();
    const std::int32_t* index = e.index.data();
    const double* value = e.value.data();
    for (std::size_t k = 0; k < count; ++k) v[static_cast<std::size_t>(index[k])] -= value[k] * g;
    v[static_cast<std::size_t>(e.row)] = g;
  }
}

void BasisState::solve(const std::vector<double>& r, std::vector<double>& out, bool transposed) {
  out.resize(static_cast<std::size_t>(m_));
  if (!transposed) {
    lu_solve_into(factor_, r.data(), out.data(), false);
    apply_etas_forward(out, 0);
    return;
  }
  // Working in work_ leaves r intact and lets out be filled by the final LU solve.
  std::copy(r.begin(), r.end(), work_.begin());
  // This applies E^-T in reverse order: only v[row] changes, to (v[row] minus the sum of eta
  // entries times v) divided by the pivot.
  for (std::size_t t = etas_.size(); t-- > 0;) {
    const EtaRecord& e = etas_[t];
    double s = 0.0;
    const std::size_t count = e.index.size();
    const std::int32_t* index = e.index.data();
    const double* value = e.value.data();
    for (std::size_t k = 0; k < count; ++k) s += value[k] * work_[static_cast<std::size_t>(index[k])];
    double& p = work_[static_cast<std::size_t>(e.row)];
    p = (p - s) / e.pivot;
  }
  lu_solve_into(factor_, work_.data(), out.data(), true);
}

std::vector<double> BasisState::solve(const std::vector<double>& r, bool transposed) {
  std::vector<double> out;
  solve(r, out, transposed);
  return out;
}

const std::vector<double>& BasisState::basic_values() {
  if (!xb_valid_) {
    xb_.resize(static_cast<std::size_t>(m_));
    // After a refactorisation, b is solved afresh; otherwise only the etas added since the last
    // call are applied.
    lu_solve_into(factor_, form_.b.data(), xb_.data(), false);
    xb_etas_ = 0;
    xb_valid_ = true;
  }
  apply_etas_forward(xb_, xb_etas_);
  xb_etas_ = etas_.size();
  return xb_;
}

void BasisState::ftran_column(std::int32_t q, std::vector<double>& out) {
  out.resize(static_cast<std::size_t>(m_));
  const std::int64_t begin = column_start(q), end = column_start(q + 1);
  // scatter_ is all zero here, so only the column's entries need writing; afterwards only they are
  // cleared.
  for (std::int64_t e = begin; e < end; ++e)
    scatter_[static_cast<std::size_t>(rows32_[e])] = form_.At.values[e];
  try {
    lu_solve_into(factor_, scatter_.data(), out.data(), false);
  } catch (...) {
    // On a throw the whole scratch is cleared, since the partly written column would otherwise
    // stay in it.
    std::fill(scatter_.begin(), scatter_.end(), 0.0);
    throw;
  }
  for (std::int64_t e = begin; e < end; ++e) scatter_[static_cast<std::size_t>(rows32_[e])] = 0.0;
  apply_etas_forward(out, 0);
}

void BasisState::replace_basis_column(std::int32_t entering, std::int32_t row,
                                      const std::vector<double>& alpha) {
  std::int32_t& slot = form_.basis[static_cast<std::size_t>(row)];
  // The leaving column is unflagged before the entering one is flagged, so an entering column
  // already in that slot ends up flagged.
  is_basic_[static_cast<std::size_t>(slot)] = 0;
  slot = entering;
  is_basic_[static_cast<std::size_t>(entering)] = 1;
  EtaRecord record;
  record.row = row;
  record.pivot = alpha[static_cast<std::size_t>(row)];
  for (std::int32_t i = 0; i < m_; ++i) {
    const double v = alpha[static_cast<std::size_t>(i)];
    // The pivot is kept apart and exact zeros are dropped, so the record holds only the entries
    // that change other rows.
    if (i == row || v == 0.0) continue;
    record.index.push_back(i);
    record.value.push_back(v);
  }
  etas_.push_back(std::move(record));
  // The record is pushed before refactorising, so a failed refactorisation leaves it in the file
  // and the basis still correct.
  if (etas_.size() >= kRefactorAfter) refactorize();
}

const std::vector<double>& BasisState::compute_reduced_costs() {
  for (std::int32_t i = 0; i < m_; ++i)
    cb_[static_cast<std::size_t>(i)] = form_.c[static_cast<std::size_t>(form_.basis[i])];
  solve(cb_, duals, true);
  const double* y = duals.data();
  const double* values = form_.At.values.data();
  const std::int32_t* rows = rows32_.data();
  const std::int64_t* start = form_.At.row_ptr.data();
  for (std::int32_t j = 0; j < n_; ++j) {
    double s = 0.0;
    for (std::int64_t e = start[j]; e < start[j + 1]; ++e) s += y[rows[e]] * values[e];
    const double d = form_.c[static_cast<std::size_t>(j)] - s;
    reduced_[static_cast<std::size_t>(j)] = d;
    // Basic and artificial columns are skipped. Nothing here sets dual_feasible back to true, so
    // one negative pass keeps it false.
    if (d < -1e-10 && !is_basic_[static_cast<std::size_t>(j)] && !artificial_[static_cast<std::size_t>(j)])
      dual_feasible = false;
  }
  return reduced_;
}

}  // namespace movarek
