/*
 * Lays out the augmented Newton matrix K once per form: its whole pattern, the fixed E and E'
 * entries, and the small negative diagonal of the lower block. After that, each iteration only
 * overwrites the K11 values in place and then factorises, on the CPU path. To do this, the
 * constructor records where each column's K11 entries end, where each diagonal entry sits, and
 * where each stored H value lands. direction uses the latest assembly: it builds the right-hand
 * side from residuals, solves, checks and may refine, then recovers ds and dz from dx. On the GPU
 * path, each solve copies K out and hands it to cuda_linear_solve.
 */
#include "engines/barrier_newton.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "movarek/gpu.hpp"
#include "movarek/sparse.hpp"

namespace movarek {

namespace {

// The diagonal of the E block, one entry per E row, giving that block explicit nonzeros.
constexpr double kBottomRegularisation = -1e-12;
constexpr double kFirstResidual = 1e-7;
constexpr double kRefinedResidual = 1e-6;

double max_abs(const Eigen::VectorXd& v) { return v.size() == 0 ? 0.0 : v.cwiseAbs().maxCoeff(); }

// The sorted row pattern of column j of H + G'G plus (j, j).
void k11_column_pattern(const BarrierForm& form, const BarrierMatrix& Gt, int j,
                        std::vector<char>& mark, std::vector<int>& rows) {
  rows.clear();
  const auto add = [&](int i) {
    if (mark[i]) return;
    mark[i] = 1;
    rows.push_back(i);
  };
  // The diagonal is always added, so every column has a (j, j) slot even when H and G leave it
  // empty.
  add(j);
  for (BarrierMatrix::InnerIterator h(form.H, j); h; ++h) add(static_cast<int>(h.row()));
  // Column j of G'G touches every column of each G row that has an entry in column j; Gt's column
  // for that row lists them. mark must be all zero on entry and is reset below, so one n-sized
  // buffer serves every column.
  for (BarrierMatrix::InnerIterator g(form.G, j); g; ++g)
    for (BarrierMatrix::InnerIterator gi(Gt, g.row()); gi; ++gi) add(static_cast<int>(gi.row()));
  std::sort(rows.begin(), rows.end());
  for (int i : rows) mark[i] = 0;
}

}  // namespace

void barrier_residuals(const BarrierForm& form, const BarrierIterate& it, BarrierResiduals& out) {
  out.r_d = form.c + form.H * it.x + form.E.transpose() * it.y + form.G.transpose() * it.z;
  out.r_E = form.E * it.x - form.e;
  out.r_G = it.s + form.G * it.x - form.g;
}

NewtonSystem::NewtonSystem(const BarrierForm& form, bool fresh_analysis,
                           std::unique_ptr<NewtonGpu> gpu,
                           std::function<void()> before_factorization)
    : form_(form), Gt_(form.G.transpose()), gpu_(std::move(gpu)) {
  const int n = form.n, mE = form.mE();
  const BarrierMatrix Et = form.E.transpose();
  std::vector<int> outer(1, 0), inner;
  std::vector<double> values;
  std::vector<char> mark(static_cast<std::size_t>(n), 0);
  std::vector<int> rows;
  k11_end_.resize(static_cast<std::size_t>(n));
  diagonal_.resize(static_cast<std::size_t>(n));
  // scatter_ is valid only for the rows of the column being laid out; it is overwritten column by
  // column and never cleared.
  scatter_.assign(static_cast<std::size_t>(n), -1);
  h_position_.reserve(static_cast<std::size_t>(form.H.nonZeros()));
  for (int j = 0; j < n; ++j) {
    k11_column_pattern(form, Gt_, j, mark, rows);
    for (int i : rows) {
      scatter_[i] = static_cast<int>(inner.size());
      if (i == j) diagonal_[j] = scatter_[i];
      inner.push_back(i);
      values.push_back(0.0);
    }
    // This is H's storage order, so entry q here matches H.valuePtr()[q]. The H loop in
    // assemble_and_factorize relies on that.
    for (BarrierMatrix::InnerIterator h(form.H, j); h; ++h) h_position_.push_back(scatter_[h.row()]);
    k11_end_[j] = static_cast<int>(inner.size());
    // E entries take rows n and above, after the sorted K11 rows, so row indices within a column
    // stay ascending.
    for (BarrierMatrix::InnerIterator e(form.E, j); e; ++e) {
      inner.push_back(n + static_cast<int>(e.row()));
      values.push_back(e.value());
    }
    outer.push_back(static_cast<int>(inner.size()));
  }
  // Column n + k holds row k of E (rows below n), then the diagonal. Both triangles of K are
  // stored.
  for (int k = 0; k < mE; ++k) {
    for (BarrierMatrix::InnerIterator e(Et, k); e; ++e) {
      inner.push_back(static_cast<int>(e.row()));
      values.push_back(e.value());
    }
    inner.push_back(n + k);
    values.push_back(kBottomRegularisation);
    outer.push_back(static_cast<int>(inner.size()));
  }
  const int order = n + mE;
  K_.resize(order, order);
  // outer has order + 1 entries: the leading 0 plus one end per column.
  K_.resizeNonZeros(static_cast<Eigen::Index>(inner.size()));
  std::copy(outer.begin(), outer.end(), K_.outerIndexPtr());
  std::copy(inner.begin(), inner.end(), K_.innerIndexPtr());
  std::copy(values.begin(), values.end(), K_.valuePtr());
  // For order 0 there is no factor; solve returns an empty vector before touching it.
  if (!gpu_ && order > 0)
    factor_ = std::make_unique<NewtonFactor>(fresh_analysis, std::move(before_factorization));
}

bool NewtonSystem::assemble_and_factorize(const Eigen::VectorXd& z, const Eigen::VectorXd& s,
                                          const std::function<bool()>& stop) {
  const int n = form_.n;
  double* values = K_.valuePtr();
  const int* inner = K_.innerIndexPtr();
  const int* outer = K_.outerIndexPtr();
  w_ = z.cwiseQuotient(s);
  // K11 = G'(W G) + H, column by column in the order of a sparse product:
  // for each k of column j of W G, column k of G' times (W G)(k, j).
  for (int j = 0; j < n; ++j) {
    // This zeroes only the K11 part of column j, leaving E entries past k11_end_[j], and points
    // scatter_ at this column's positions.
    for (int p = outer[j]; p < k11_end_[j]; ++p) {
      scatter_[inner[p]] = p;
      values[p] = 0.0;
    }
    for (BarrierMatrix::InnerIterator g(form_.G, j); g; ++g) {
      const double y = g.value() * w_[g.row()];
      // Each product row is in the pattern that k11_column_pattern built, so scatter_ always gives
      // a valid position.
      for (BarrierMatrix::InnerIterator gi(Gt_, g.row()); gi; ++gi)
        values[scatter_[gi.row()]] += gi.value() * y;
    }
  }
  const double* h = form_.H.valuePtr();
  for (std::size_t q = 0; q < h_position_.size(); ++q) values[h_position_[q]] += h[q];
  double largest = 1.0;
  // The floor of 1 makes delta at least 1e-12. If the largest diagonal is 5e4 (H included), delta
  // is 5e-8.
  for (int j = 0; j < n; ++j) largest = std::max(largest, std::fabs(values[diagonal_[j]]));
  delta_ = 1e-12 * largest;
  for (int j = 0; j < n; ++j) values[diagonal_[j]] += delta_;

  // The GPU path does no factorisation; each solve sends the current K.
  if (!factor_) return true;
  return factor_->factorize(K_, stop);
}

Eigen::VectorXd NewtonSystem::solve(const Eigen::VectorXd& b) const {
  if (K_.rows() == 0) return Eigen::VectorXd();
  if (!gpu_) return factor_->solve(b);
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(K_.nonZeros()));
  for (int j = 0; j < K_.outerSize(); ++j)
    for (BarrierMatrix::InnerIterator k(K_, j); k; ++k) entries.push_back({k.row(), j, k.value()});
  const Sparse matrix = Sparse::build(K_.rows(), K_.cols(), std::move(entries));
  Options options = gpu_->options;
  // The remaining time is floored at zero, so a run past its limit passes a limit of 0.
  options.time_limit = std::max(0.0, options.time_limit - seconds_since(gpu_->start));
  const std::vector<double> v =
      cuda_linear_solve(matrix, std::vector<double>(b.data(), b.data() + b.size()), options);
  return Eigen::Map<const Eigen::VectorXd>(v.data(), static_cast<Eigen::Index>(v.size()));
}

void NewtonSystem::direction(const BarrierIterate& it, const BarrierResiduals& r,
                             const Eigen::VectorXd& rc, NewtonStep& out) const {
  const int n = form_.n, mE = form_.mE(), mG = form_.mG();
  Eigen::VectorXd b(n + mE);
  if (mG > 0) {
    // (rc - z r_G) / s eliminates ds and dz, folding the G rows into the first block of b.
    const Eigen::VectorXd w = (rc - it.z.cwiseProduct(r.r_G)).cwiseQuotient(it.s);
    b.head(n) = -r.r_d + Gt_ * w;
  } else {
    b.head(n) = -r.r_d;
  }
  b.tail(mE) = -r.r_E;

  Eigen::VectorXd v = solve(b);
  if (!v.allFinite()) throw std::runtime_error("Nonfinite barrier Newton direction");
  const double beta = max_abs(b);
  const auto residual = [&] { return max_abs(K_ * v - b); };
  // For max |b| = 9 the bound is 1e-6 here and 1e-5 after refinement. A wrong-length result from
  // the GPU fails this test too.
  if (v.size() != b.size() || residual() > (beta + 1.0) * kFirstResidual) {
    if (gpu_) throw std::runtime_error("GPU Newton direction residual exceeds barrier threshold");
    ++refinements_;
    // The refinement solves for the residual of the first solve, reusing the same factors.
    v += solve(b - K_ * v);
    if (!v.allFinite() || residual() > (beta + 1.0) * kRefinedResidual)
      throw std::runtime_error("Barrier Newton solve residual too large");
  }
  out.dx = v.head(n);
  out.dy = v.segment(n, mE);
  // ds follows from linearising r_G; dz then follows from the complementarity equation z ds + s dz
  // = -rc.
  out.ds = -r.r_G - form_.G * out.dx;
  out.dz = (-rc - it.z.cwiseProduct(out.ds)).cwiseQuotient(it.s);
}

}  // namespace movarek
