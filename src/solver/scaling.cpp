/*
 * Rescales the rows and columns of A in a prepared model, together with the matching bounds, costs
 * and quadratic terms. Every factor is recorded in row_scale and column_scale, and the objective
 * divisor in objective_scale. geometric_scaling, ruiz_pass and equilibrate each derive factors
 * from the current A and hand them to apply_scaling. That function applies a row factor only when
 * no affected value overflows or flushes to zero, and it drops column factors that would.
 * scale_prepared runs the passes in a fixed order and ends by dividing the objective by its
 * largest coefficient.
 */
#include "solver/scaling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace movarek {

namespace {

constexpr double kMinFactor = 0.001;
constexpr double kMaxFactor = 1000.0;
constexpr double kLn1000 = 6.907755278982137;

// NaN fails the comparison, so it counts as not finite.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// y = x scaled is acceptable when a finite x stays finite and does not flush
// to zero, or an infinite x stays the same infinity. NaN never is.
bool acceptable(double x, double y) {
  if (finite(x)) return finite(y) && !(y == 0.0 && x != 0.0);
  return y == x;
}

double clamp_factor(double f) { return std::min(kMaxFactor, std::max(kMinFactor, f)); }

// Largest |a| per column of A.
std::vector<double> column_max(const Sparse& A) {
  std::vector<double> out(static_cast<std::size_t>(A.cols), 0.0);
  for (std::size_t k = 0; k < A.values.size(); ++k)
    out[A.col_idx[k]] = std::max(out[A.col_idx[k]], std::fabs(A.values[k]));
  return out;
}

double max_norm_factor(double largest) {
  // The factor is 1/sqrt of the largest magnitude, held to [0.001, 1000]. Largest 4 gives 0.5;
  // largest 1e-8 gives 1e4, clipped to 1000. An all-zero row or column keeps 1.
  return largest > 0.0 ? clamp_factor(1.0 / std::sqrt(largest)) : 1.0;
}

double geometric_factor(double smallest, double largest) {
  if (!(largest > 0.0)) return 1.0;
  // Moves the geometric mean of smallest and largest to one: smallest 0.01 and largest 1e4 give
  // factor 0.1, leaving 0.001 and 1000. With no positive entry, largest stays 0 and the factor is
  // 1; e is clipped to ±ln 1000.
  const double e = -0.5 * (std::log(smallest) + std::log(largest));
  return std::exp(std::min(kLn1000, std::max(-kLn1000, e)));
}

}  // namespace

void apply_scaling(Prepared& prepared, const std::vector<double>& row_factors,
                   const std::vector<double>& column_factors) {
  Model& m = prepared.model;
  Sparse& A = m.A;
  for (std::int64_t i = 0; i < A.rows; ++i) {
    const double v = row_factors[i];
    // Rows are all-or-nothing. The scale, both bounds and every entry are checked before anything
    // is written, so a refused row is left exactly as it was.
    if (v == 1.0) continue;
    bool ok = acceptable(prepared.row_scale[i], prepared.row_scale[i] * v) &&
              acceptable(m.row_lower[i], m.row_lower[i] * v) &&
              acceptable(m.row_upper[i], m.row_upper[i] * v);
    for (std::int64_t k = A.row_ptr[i]; ok && k < A.row_ptr[i + 1]; ++k)
      ok = acceptable(A.values[k], A.values[k] * v);
    if (!ok) continue;
    prepared.row_scale[i] *= v;
    m.row_lower[i] *= v;
    m.row_upper[i] *= v;
    for (std::int64_t k = A.row_ptr[i]; k < A.row_ptr[i + 1]; ++k) A.values[k] *= v;
  }

  // This is a local copy, because refused column factors are reset to 1 below.
  std::vector<double> f = column_factors;
  const std::size_t n = f.size();
  bool any = false;
  for (std::size_t j = 0; j < n; ++j) {
    const double g = f[j];
    if (g == 1.0) continue;
    // Column scaling by g substitutes x = g·x'. Costs therefore scale by g, the diagonal d by g
    // squared, and the bounds by 1/g.
    if (!(acceptable(prepared.column_scale[j], prepared.column_scale[j] * g) &&
          acceptable(m.c[j], m.c[j] * g) && acceptable(m.d[j], m.d[j] * g * g) &&
          acceptable(m.col_lower[j], m.col_lower[j] / g) &&
          acceptable(m.col_upper[j], m.col_upper[j] / g)))
      f[j] = 1.0;
    any = any || f[j] != 1.0;
  }
  if (!any) return;
  // One unacceptable entry of A in a column is enough to set that column's factor to 1.
  for (std::size_t k = 0; k < A.values.size(); ++k)
    if (!acceptable(A.values[k], A.values[k] * f[A.col_idx[k]])) f[A.col_idx[k]] = 1.0;
  // The factor product is formed first so that entries (i, j) and (j, i)
  // stay bit-identical and Q stays exactly symmetric; the check tests the
  // very value that is stored.
  Sparse& Q = m.Q;
  // Q is checked in full before anything is written. A single failing product returns at once and
  // leaves every column unscaled, while the row scaling above stays applied.
  for (std::int64_t i = 0; i < Q.rows && !Q.values.empty(); ++i)
    for (std::int64_t k = Q.row_ptr[i]; k < Q.row_ptr[i + 1]; ++k)
      if (!acceptable(Q.values[k], Q.values[k] * (f[Q.col_idx[k]] * f[i]))) return;

  for (std::int64_t i = 0; i < Q.rows && !Q.values.empty(); ++i)
    for (std::int64_t k = Q.row_ptr[i]; k < Q.row_ptr[i + 1]; ++k)
      Q.values[k] *= f[Q.col_idx[k]] * f[i];
  // Column data and A are written only now, after every check has passed.
  for (std::size_t j = 0; j < n; ++j) {
    const double g = f[j];
    if (g == 1.0) continue;
    prepared.column_scale[j] *= g;
    m.c[j] *= g;
    m.d[j] = m.d[j] * g * g;
    m.col_lower[j] /= g;
    m.col_upper[j] /= g;
  }
  for (std::size_t k = 0; k < A.values.size(); ++k) A.values[k] *= f[A.col_idx[k]];
}

void ruiz_pass(Prepared& prepared) {
  const Sparse& A = prepared.model.A;
  std::vector<double> rows(static_cast<std::size_t>(A.rows), 1.0);
  for (std::int64_t i = 0; i < A.rows; ++i) {
    double largest = 0.0;
    for (std::int64_t k = A.row_ptr[i]; k < A.row_ptr[i + 1]; ++k)
      largest = std::max(largest, std::fabs(A.values[k]));
    rows[i] = max_norm_factor(largest);
  }
  // Column maxima are taken after the row factors are applied, so the column step works on the
  // row-scaled matrix.
  apply_scaling(prepared, rows, std::vector<double>(static_cast<std::size_t>(A.cols), 1.0));
  std::vector<double> cols = column_max(A);
  for (double& v : cols) v = max_norm_factor(v);
  apply_scaling(prepared, std::vector<double>(static_cast<std::size_t>(A.rows), 1.0), cols);
}

void geometric_scaling(Prepared& prepared) {
  const Sparse& A = prepared.model.A;
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> rows(static_cast<std::size_t>(A.rows), 1.0);
  for (std::int64_t i = 0; i < A.rows; ++i) {
    double smallest = inf, largest = 0.0;
    for (std::int64_t k = A.row_ptr[i]; k < A.row_ptr[i + 1]; ++k) {
      const double a = std::fabs(A.values[k]);
      if (!(a > 0.0)) continue;
      smallest = std::min(smallest, a);
      largest = std::max(largest, a);
    }
    rows[i] = geometric_factor(smallest, largest);
  }
  apply_scaling(prepared, rows, std::vector<double>(static_cast<std::size_t>(A.cols), 1.0));
  std::vector<double> smallest(static_cast<std::size_t>(A.cols), inf);
  std::vector<double> largest(static_cast<std::size_t>(A.cols), 0.0);
  for (std::size_t k = 0; k < A.values.size(); ++k) {
    const double a = std::fabs(A.values[k]);
    if (!(a > 0.0)) continue;
    smallest[A.col_idx[k]] = std::min(smallest[A.col_idx[k]], a);
    largest[A.col_idx[k]] = std::max(largest[A.col_idx[k]], a);
  }
  std::vector<double> cols(static_cast<std::size_t>(A.cols), 1.0);
  for (std::size_t j = 0; j < cols.size(); ++j) cols[j] = geometric_factor(smallest[j], largest[j]);
  apply_scaling(prepared, std::vector<double>(static_cast<std::size_t>(A.rows), 1.0), cols);
}

void equilibrate(Prepared& prepared) {
  const Sparse& A = prepared.model.A;
  // Sums are kept in long double. A sum that is zero or still overflows keeps factor 1 at the
  // check below.
  std::vector<long double> row_sums(static_cast<std::size_t>(A.rows), 0.0L);
  std::vector<long double> col_sums(static_cast<std::size_t>(A.cols), 0.0L);
  for (std::int64_t i = 0; i < A.rows; ++i) {
    for (std::int64_t k = A.row_ptr[i]; k < A.row_ptr[i + 1]; ++k) {
      const long double a = std::fabs(static_cast<long double>(A.values[k]));
      row_sums[i] += a;
      col_sums[A.col_idx[k]] += a;
    }
  }
  auto factors = [](const std::vector<long double>& sums) {
    std::vector<double> out(sums.size(), 1.0);
    for (std::size_t i = 0; i < sums.size(); ++i) {
      const long double s = sums[i];
      if (!(s > 0.0L) || s > std::numeric_limits<long double>::max()) continue;
      const long double f = 1.0L / std::sqrt(s);
      out[i] = static_cast<double>(std::min<long double>(kMaxFactor, std::max<long double>(kMinFactor, f)));
    }
    return out;
  };
  // Row and column factors both come from the same unscaled sums and are applied in a single
  // apply_scaling call.
  apply_scaling(prepared, factors(row_sums), factors(col_sums));
}

void scale_objective(Prepared& prepared) {
  Model& m = prepared.model;
  double omega = 0.0;
  auto take = [&](double v) {
    if (std::fabs(v) > omega) omega = std::fabs(v);  // NaN never compares greater
  };
  for (double v : m.c) take(v);
  for (double v : m.d) take(v);
  for (double v : m.Q.values) take(v);
  // An objective with no nonzero coefficient, or only NaN ones, leaves objective_scale at 1 and
  // the division changes nothing.
  prepared.objective_scale = omega > 0.0 ? omega : 1.0;
  const double s = prepared.objective_scale;
  for (double& v : m.c) v /= s;
  for (double& v : m.d) v /= s;
  for (double& v : m.Q.values) v /= s;
  m.offset /= s;
}

bool scale_prepared(Prepared& prepared, const Options& options,
                    const std::function<bool()>& stopped) {
  // With "combined", geometric scaling runs before the Ruiz passes and equilibration after them.
  // With fewer than one pass nothing is scaled, not even the objective. A stop seen before a pass
  // returns false, with the earlier passes already applied.
  const bool combined = options.scaling == "combined";
  const int passes = options.scaling_passes;
  if (combined && passes < 1) return true;
  if (combined) geometric_scaling(prepared);
  for (int p = 0; p < passes; ++p) {
    if (stopped()) return false;
    ruiz_pass(prepared);
  }
  if (passes < 1) return true;
  if (combined) equilibrate(prepared);
  scale_objective(prepared);
  return true;
}

}  // namespace movarek
