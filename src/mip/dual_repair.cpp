#include "mip/dual_repair.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "verify/outward.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Ext kExtInf = std::numeric_limits<Ext>::infinity();
// The most columns whose reduced cost is made zero: the system is dense.
constexpr std::size_t kLargestSystem = 64;
// The work of a repair (multiply-adds of its dense elimination and inverse,
// entries read by its passes over the model) is held to this many passes
// over the model's stored entries, or to kSmallestBudget on a small model:
// a node relaxation reads them many times over, so a repair costs less.
constexpr double kBudgetPasses = 16.0;
constexpr double kSmallestBudget = 1 << 20;
// 2^-63: twice the unit roundoff of the extended type.
constexpr Ext kTwoUnits = 0x1p-63L;
// A relative allowance that covers the rounding of a short extended sum.
constexpr Ext kSumMargin = 0x1p-40L;

bool finite_ext(Ext v) { return std::fabs(v) <= std::numeric_limits<Ext>::max(); }

// The rounding error of a + b, exactly, given s = a + b as rounded (Knuth's
// two-sum).
double two_sum_error(double a, double b, double s) {
  const double v = s - a;
  return (a - (s - v)) + (b - v);
}
bool all_finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double e) { return std::isfinite(e); });
}

// The sign of a sum of products of doubles, exactly: each product split
// into its rounded value and its error by a fused multiply-add, the pieces
// summed into a nonoverlapping expansion (Shewchuk's growing expansion of
// error-free two-sums), whose largest piece carries the sign. Empty when a
// product leaves the range where that is exact.
class ExactSum {
 public:
  bool add(double a, double b) {
    const double p = a * b;
    if (p == 0.0 && (a == 0.0 || b == 0.0)) return true;
    if (!std::isfinite(p) || std::fabs(p) < 0x1p-900) return exact_ = false;
    grow(p);
    grow(std::fma(a, b, -p));
    return exact_;
  }
  // -1, 0 or 1; nothing when a piece was not exact.
  std::optional<int> sign() const {
    if (!exact_) return std::nullopt;
    if (pieces_.empty()) return 0;
    return pieces_.back() > 0.0 ? 1 : -1;
  }

 private:
  void grow(double b) {
    if (b == 0.0) return;
    std::size_t kept = 0;
    double q = b;
    for (const double e : pieces_) {
      const double s = q + e;
      const double error = two_sum_error(q, e, s);
      if (!std::isfinite(s)) exact_ = false;
      if (error != 0.0) pieces_[kept++] = error;
      q = s;
    }
    pieces_.resize(kept);
    if (q != 0.0) pieces_.push_back(q);
  }

  std::vector<double> pieces_;  // increasing magnitude, nonoverlapping
  bool exact_ = true;
};

// One corner rho * u of a reduced-cost box: +inf when u is infinite and rho
// sends the product to +inf (it cannot be the minimum).
Ext corner(Ext rho, double u) {
  if (rho == 0.0L || u == 0.0) return 0.0L;
  if (std::isinf(u)) return (rho > 0.0L) == (u > 0.0) ? kExtInf : -kExtInf;
  return down(rho * static_cast<Ext>(u));
}

// The least of -v times the row bound that v's sign makes active, over v
// in [low, high]; -inf when a side that v can take has no finite bound.
Ext row_term(Ext low, Ext high, double lower, double upper) {
  const auto at = [&](Ext v) -> Ext {
    if (v == 0.0L) return 0.0L;
    const double bound = v > 0.0L ? upper : lower;
    if (std::isinf(bound)) return -kExtInf;
    return down(-(v * static_cast<Ext>(bound)));
  };
  Ext least = std::min(at(low), at(high));
  if (low < 0.0L && high > 0.0L) least = std::min(least, 0.0L);
  return least;
}

// What the bound is taken over: the model, its transpose, the point and its
// reduced-cost enclosures.
struct Lagrangian {
  const Model& model;
  const Sparse at;  // A transposed
  const std::vector<double>& x;
  const std::vector<double>& y;
  const bool quadratic;
  std::vector<Ext> g, f;  // [g_j, f_j] holds c_j + (Hx)_j + (A'y)_j

  Lagrangian(const Model& m, const std::vector<double>& xv, const std::vector<double>& yv)
      : model(m), at(m.A.transpose()), x(xv), y(yv), quadratic(m.is_qp()) {
    const std::size_t n = m.c.size();
    g.resize(n);
    f.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
      Ext lo = m.c[j];
      Ext hi = lo;
      const auto add = [&](Ext p) {
        lo = down(lo + down_product(p));
        hi = up(hi + up_product(p));
      };
      if (quadratic) {
        if (m.d[j] != 0.0 && x[j] != 0.0) add(static_cast<Ext>(m.d[j]) * x[j]);
        for (std::int64_t k = q_begin(j); k < q_end(j); ++k) {
          const double xk = x[m.Q.col_idx[k]];
          if (xk != 0.0) add(static_cast<Ext>(m.Q.values[k]) * xk);
        }
      }
      for (std::int64_t k = at.row_ptr[j]; k < at.row_ptr[j + 1]; ++k) {
        const double yi = y[at.col_idx[k]];
        if (yi != 0.0) add(static_cast<Ext>(at.values[k]) * yi);
      }
      g[j] = lo;
      f[j] = hi;
      // An enclosure around zero on a column without a finite bound: the
      // exact sign of the reduced cost may still settle it.
      if (lo < 0.0L && hi > 0.0L && (std::isinf(m.col_lower[j]) || std::isinf(m.col_upper[j]))) {
        const std::optional<int> sign = exact_sign(j);
        if (sign && *sign >= 0) g[j] = 0.0L;
        if (sign && *sign <= 0) f[j] = 0.0L;
      }
    }
  }

  std::optional<int> exact_sign(std::size_t j) const {
    ExactSum sum;
    sum.add(model.c[j], 1.0);
    if (quadratic) {
      sum.add(model.d[j], x[j]);
      for (std::int64_t k = q_begin(j); k < q_end(j); ++k)
        sum.add(model.Q.values[k], x[model.Q.col_idx[k]]);
    }
    for (std::int64_t k = at.row_ptr[j]; k < at.row_ptr[j + 1]; ++k)
      sum.add(at.values[k], y[at.col_idx[k]]);
    return sum.sign();
  }

  // The stored entries of row j of Q (none when Q holds no value).
  std::int64_t q_begin(std::size_t j) const {
    return model.Q.values.empty() ? 0 : model.Q.row_ptr[j];
  }
  std::int64_t q_end(std::size_t j) const {
    return model.Q.values.empty() ? 0 : model.Q.row_ptr[j + 1];
  }

  // True when d_t + Q_tt is exact in double (so is the sum the coefficient
  // matrix is built with).
  bool exact_diagonal(std::size_t t) const {
    const double d = model.d[t];
    double q = 0.0;
    for (std::int64_t k = q_begin(t); k < q_end(t); ++k)
      if (static_cast<std::size_t>(model.Q.col_idx[k]) == t) q = model.Q.values[k];
    if (d == 0.0 || q == 0.0) return true;
    return two_sum_error(d, q, d + q) == 0.0;
  }

  // A column whose enclosure, widened by w, has the wrong sign for a side
  // without a finite bound.
  bool open(std::size_t j, Ext w) const {
    const Ext low = w == 0.0L ? g[j] : down(g[j] - w);
    const Ext high = w == 0.0L ? f[j] : up(f[j] + w);
    return (model.col_lower[j] == -kInf && high > 0.0L) ||
           (model.col_upper[j] == kInf && low < 0.0L);
  }
  bool two_sided(std::size_t i) const {
    return std::isfinite(model.row_lower[i]) && std::isfinite(model.row_upper[i]);
  }
};

// The unknowns of the correction: row duals and linearisation coordinates.
struct Unknown {
  bool row = true;
  std::size_t index = 0;
};

// The correction that zeroes the reduced costs of `columns`: its unknowns
// and the proven bound `size` on every entry of its exact solution.
struct Correction {
  std::vector<Unknown> unknowns;
  Ext size = 0.0L;
};

// Picks one unknown per column by elimination with full pivoting on the
// dense coefficients, then proves the square system nonsingular and bounds
// its solution: with R an approximate inverse of M and alpha >= |I - R M|
// (infinity norm, rounding included) below 1/2, |M^-1| <= |R| / (1 - alpha),
// and the exact correction solves M z = -rho with |rho| at most the largest
// end of the columns' enclosures.
std::optional<Correction> prove_correction(const Lagrangian& l,
                                           const std::vector<std::size_t>& columns,
                                           double& budget) {
  const Model& model = l.model;
  const std::size_t p = columns.size();
  std::vector<Unknown> candidates;
  std::vector<std::int64_t> row_slot(model.row_lower.size(), -1);
  std::vector<std::int64_t> column_slot(model.c.size(), -1);
  const auto slot = [&](bool row, std::size_t index) {
    std::int64_t& s = row ? row_slot[index] : column_slot[index];
    if (s < 0) {
      s = static_cast<std::int64_t>(candidates.size());
      candidates.push_back({row, index});
    }
    return static_cast<std::size_t>(s);
  };
  struct Coefficient {
    std::size_t equation, unknown;
    double value;
  };
  std::vector<Coefficient> coefficients;
  // A one-sided row takes part only with a dual that the correction, tiny
  // next to the rows' duals, cannot turn.
  Ext largest_dual = 0.0L;
  for (const double v : l.y) largest_dual = std::max(largest_dual, std::fabs(static_cast<Ext>(v)));
  const Ext sign_kept = 1e-10L * (1.0L + largest_dual);
  for (std::size_t e = 0; e < p; ++e) {
    const std::size_t j = columns[e];
    for (std::int64_t k = l.at.row_ptr[j]; k < l.at.row_ptr[j + 1]; ++k) {
      const auto i = static_cast<std::size_t>(l.at.col_idx[k]);
      if (l.two_sided(i) || std::fabs(static_cast<Ext>(l.y[i])) > sign_kept)
        coefficients.push_back({e, slot(true, i), l.at.values[k]});
    }
    if (!l.quadratic) continue;
    // A coordinate of the point moves the reduced costs by its column of
    // H = diag(d) + Q, whose diagonal entry must then be an exact double.
    if (model.d[j] != 0.0 && l.exact_diagonal(j))
      coefficients.push_back({e, slot(false, j), model.d[j]});
    for (std::int64_t k = l.q_begin(j); k < l.q_end(j); ++k) {
      const auto t = static_cast<std::size_t>(model.Q.col_idx[k]);
      if (l.exact_diagonal(t)) coefficients.push_back({e, slot(false, t), model.Q.values[k]});
    }
  }
  const std::size_t count = candidates.size();
  if (count < p) return std::nullopt;
  // The elimination's p^2 count multiply-adds, the inverse's and the
  // residual's p^3 each, and the dense coefficients themselves.
  const double pd = static_cast<double>(p);
  budget -= pd * pd * static_cast<double>(count) + 2.0 * pd * pd * pd;
  if (budget < 0.0) return std::nullopt;
  Eigen::MatrixXd all = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(p),
                                              static_cast<Eigen::Index>(count));
  for (const Coefficient& c : coefficients)
    all(static_cast<Eigen::Index>(c.equation), static_cast<Eigen::Index>(c.unknown)) += c.value;

  // Elimination with full pivoting on a copy chooses the unknowns.
  Eigen::MatrixXd w = all;
  std::vector<bool> row_used(p, false), column_used(count, false);
  std::vector<std::size_t> chosen;
  const double scale = w.cwiseAbs().maxCoeff();
  for (std::size_t step = 0; step < p; ++step) {
    double best = 0.0;
    std::size_t br = 0, bc = 0;
    for (std::size_t r = 0; r < p; ++r) {
      if (row_used[r]) continue;
      for (std::size_t c = 0; c < count; ++c) {
        const double v = std::fabs(w(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)));
        if (!column_used[c] && v > best) {
          best = v;
          br = r;
          bc = c;
        }
      }
    }
    if (!(best > 1e-9 * scale)) return std::nullopt;
    row_used[br] = true;
    column_used[bc] = true;
    chosen.push_back(bc);
    const auto pr = static_cast<Eigen::Index>(br);
    const auto pc = static_cast<Eigen::Index>(bc);
    for (std::size_t r = 0; r < p; ++r) {
      if (row_used[r]) continue;
      const auto rr = static_cast<Eigen::Index>(r);
      const double factor = w(rr, pc) / w(pr, pc);
      if (factor != 0.0) w.row(rr) -= factor * w.row(pr);
    }
  }

  const auto n = static_cast<Eigen::Index>(p);
  Eigen::MatrixXd m(n, n);
  for (Eigen::Index c = 0; c < n; ++c) m.col(c) = all.col(static_cast<Eigen::Index>(chosen[c]));
  const Eigen::MatrixXd r = m.partialPivLu().inverse();
  if (!r.allFinite()) return std::nullopt;

  Ext alpha = 0.0L;
  Ext inverse_norm = 0.0L;
  for (Eigen::Index i = 0; i < n; ++i) {
    Ext row_sum = 0.0L;
    Ext r_sum = 0.0L;
    for (Eigen::Index j = 0; j < n; ++j) {
      Ext s = 0.0L;
      Ext magnitude = 0.0L;
      for (Eigen::Index k = 0; k < n; ++k) {
        const Ext t = static_cast<Ext>(r(i, k)) * m(k, j);
        s += t;
        magnitude += std::fabs(t);
      }
      const Ext residual = std::fabs((i == j ? 1.0L : 0.0L) - s);
      row_sum += residual + static_cast<Ext>(n + 3) * kTwoUnits * magnitude;
      r_sum += std::fabs(static_cast<Ext>(r(i, j)));
    }
    alpha = std::max(alpha, row_sum);
    inverse_norm = std::max(inverse_norm, r_sum);
  }
  alpha = up(alpha * (1.0L + kSumMargin));
  if (!(alpha <= 0.5L)) return std::nullopt;
  Ext rho = 0.0L;
  for (const std::size_t j : columns) rho = std::max({rho, std::fabs(l.g[j]), std::fabs(l.f[j])});
  const Ext size = up(inverse_norm * rho / (1.0L - alpha) * (1.0L + kSumMargin));
  if (!finite_ext(size)) return std::nullopt;

  Correction correction;
  correction.size = size;
  for (const std::size_t c : chosen) correction.unknowns.push_back(candidates[c]);
  // A one-sided row's dual must keep its sign over the whole correction.
  for (const Unknown& u : correction.unknowns)
    if (u.row && !l.two_sided(u.index) && !(std::fabs(static_cast<Ext>(l.y[u.index])) > size))
      return std::nullopt;
  return correction;
}

// The bound with the reduced costs of `columns` exactly zero under every
// correction within its size; -inf when a term cannot be bounded, and the
// columns (other than those) whose widened enclosure has the wrong sign for
// a side without a finite bound.
struct Evaluation {
  double bound = -kInf;
  std::vector<std::size_t> spoiled;
};

Evaluation evaluate(const Lagrangian& l, const std::vector<std::size_t>& columns,
                    const Correction& correction) {
  const Model& model = l.model;
  const std::size_t n = model.c.size();
  const std::size_t m = model.row_lower.size();
  const Ext size = correction.size;
  std::vector<bool> zeroed(n, false), moved_row(m, false);
  for (const std::size_t j : columns) zeroed[j] = true;
  // Widening of each reduced cost: size times the mass of its coefficients
  // on the moved unknowns.
  std::vector<Ext> mass(n, 0.0L);
  Ext point_shift = 0.0L;  // sum over moved columns of |(Hx)_t|, rounded up
  Ext block = 0.0L;        // sum of |H| over pairs of moved columns, rounded up
  std::vector<bool> moved_column(n, false);
  for (const Unknown& u : correction.unknowns) {
    if (u.row) {
      moved_row[u.index] = true;
      for (std::int64_t k = model.A.row_ptr[u.index]; k < model.A.row_ptr[u.index + 1]; ++k)
        mass[model.A.col_idx[k]] = up(mass[model.A.col_idx[k]] + std::fabs(model.A.values[k]));
    } else {
      moved_column[u.index] = true;
    }
  }
  for (std::size_t t = 0; t < n; ++t) {
    if (!moved_column[t]) continue;
    Ext hx = up(std::fabs(static_cast<Ext>(model.d[t]) * l.x[t]));
    mass[t] = up(mass[t] + std::fabs(model.d[t]));
    block = up(block + std::fabs(model.d[t]));
    for (std::int64_t k = l.q_begin(t); k < l.q_end(t); ++k) {
      const auto c = static_cast<std::size_t>(model.Q.col_idx[k]);
      const double q = model.Q.values[k];
      hx = up(hx + up(std::fabs(static_cast<Ext>(q) * l.x[c])));
      mass[c] = up(mass[c] + std::fabs(q));
      if (moved_column[c]) block = up(block + std::fabs(q));
    }
    point_shift = up(point_shift + hx);
  }

  Evaluation out;
  Ext b = model.offset;
  if (l.quadratic) {
    // -1/2 p'Hp at p = x + the correction: x'Hx rounded up, then at most
    // 2 size sum |(Hx)_t| + size^2 sum |H_tt'| more.
    for (std::size_t j = 0; j < n; ++j) {
      const auto subtract_half = [&](double coefficient, Ext product) {
        b = down(b - up(up(coefficient * product) * 0.5L));
      };
      if (model.d[j] != 0.0) {
        const Ext sq = static_cast<Ext>(l.x[j]) * l.x[j];
        subtract_half(model.d[j], model.d[j] >= 0.0 ? up(sq) : down(sq));
      }
      for (std::int64_t k = l.q_begin(j); k < l.q_end(j); ++k) {
        const double q = model.Q.values[k];
        const Ext pr = static_cast<Ext>(l.x[j]) * l.x[model.Q.col_idx[k]];
        subtract_half(q, q >= 0.0 ? up(pr) : down(pr));
      }
    }
    const Ext extra = up(up(size * point_shift) + up(up(up(size * size) * block) * 0.5L));
    b = down(b - extra);
  }
  for (std::size_t i = 0; i < m; ++i) {
    const Ext yi = l.y[i];
    const Ext low = moved_row[i] ? down(yi - size) : yi;
    const Ext high = moved_row[i] ? up(yi + size) : yi;
    const Ext term = row_term(low, high, model.row_lower[i], model.row_upper[i]);
    if (!finite_ext(term)) return out;
    if (term != 0.0L) b = down(b + term);
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (zeroed[j]) continue;  // its exact reduced cost is zero
    const Ext w = mass[j] == 0.0L || size == 0.0L ? 0.0L : up(size * mass[j]);
    if (l.open(j, w)) {
      out.spoiled.push_back(j);
      continue;
    }
    const Ext g = w == 0.0L ? l.g[j] : down(l.g[j] - w);
    const Ext f = w == 0.0L ? l.f[j] : up(l.f[j] + w);
    const double lo = model.col_lower[j];
    const double hi = model.col_upper[j];
    const Ext contribution =
        std::min(std::min(corner(g, lo), corner(g, hi)), std::min(corner(f, lo), corner(f, hi)));
    if (!finite_ext(contribution)) return out;
    if (contribution != 0.0L) b = down(b + contribution);
  }
  if (!out.spoiled.empty()) return out;
  const double rounded = static_cast<double>(b);
  if (std::fabs(rounded) <= std::numeric_limits<double>::max())
    out.bound = std::nextafter(rounded, -kInf);
  return out;
}

// True when a row of s names a column twice or one outside [0, columns):
// the reduced costs sum a repeated entry in double, and the diagonal test
// reads one entry per pair.
bool repeats_or_strays(const Sparse& s, std::size_t columns) {
  if (s.values.empty()) return false;
  std::vector<std::int64_t> last_row(columns, -1);
  for (std::int64_t i = 0; i + 1 < static_cast<std::int64_t>(s.row_ptr.size()); ++i)
    for (std::int64_t k = s.row_ptr[i]; k < s.row_ptr[i + 1]; ++k) {
      const std::int64_t j = s.col_idx[k];
      if (j < 0 || static_cast<std::size_t>(j) >= columns || last_row[j] == i) return true;
      last_row[j] = i;
    }
  return false;
}

}  // namespace

double repaired_dual_bound(const Model& model, const std::vector<double>& x,
                           const std::vector<double>& y) {
  const std::size_t n = model.c.size();
  const std::size_t m = model.row_lower.size();
  if (y.size() != m || !all_finite(y)) return -kInf;
  const bool quadratic = model.is_qp();
  if (quadratic && (x.size() != n || !all_finite(x))) return -kInf;
  if (repeats_or_strays(model.A, n) || (quadratic && repeats_or_strays(model.Q, n))) return -kInf;
  // One pass: the transpose, the enclosures, an evaluation.
  const double pass = static_cast<double>(model.A.values.size() + model.Q.values.size() + n + m);
  double budget = std::max(kSmallestBudget, kBudgetPasses * pass);
  // Any dual point of the right signs gives a bound: a dual of the wrong
  // sign for a one-sided row, and round-off left on a row (below 1e-12 of
  // the largest dual), become zero, so that they neither spoil the bound
  // nor the reduced costs of the columns in those rows.
  std::vector<double> dual = y;
  double largest = 0.0;
  for (const double v : y) largest = std::max(largest, std::fabs(v));
  for (std::size_t i = 0; i < m; ++i) {
    double& v = dual[i];
    if (std::fabs(v) <= 1e-12 * (1.0 + largest) || (v > 0.0 && std::isinf(model.row_upper[i])) ||
        (v < 0.0 && std::isinf(model.row_lower[i])))
      v = 0.0;
  }
  const Lagrangian l(model, x, dual);
  budget -= pass;
  std::vector<std::size_t> columns;
  for (std::size_t j = 0; j < n; ++j)
    if (l.open(j, 0.0L)) columns.push_back(j);
  while (true) {
    Correction correction;  // none: the verifier's bound
    if (!columns.empty()) {
      if (columns.size() > kLargestSystem) return -kInf;
      const std::optional<Correction> proven = prove_correction(l, columns, budget);
      if (!proven) return -kInf;
      correction = *proven;
    }
    budget -= pass;
    if (budget < 0.0) return -kInf;
    const Evaluation e = evaluate(l, columns, correction);
    if (e.spoiled.empty()) return e.bound;
    // Columns whose enclosure the correction widens across zero join the
    // system; each round adds at least one, so this ends.
    columns.insert(columns.end(), e.spoiled.begin(), e.spoiled.end());
  }
}

}  // namespace movarek
