#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "movarek/verify.hpp"
#include "verify/outward.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Ext kQuickSlack = 1.0L / 70368744177664.0L;  // 2^-46

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

bool all_finite(const std::vector<double>& v) {
  for (double e : v)
    if (!finite(e)) return false;
  return true;
}

// a when take, else b, without a branch: the signs that decide are data,
// and a mispredicted branch costs more than both operands.
inline double pick(bool take, double a, double b) {
  std::uint64_t ai, bi;
  std::memcpy(&ai, &a, sizeof ai);
  std::memcpy(&bi, &b, sizeof bi);
  const std::uint64_t mask = 0 - static_cast<std::uint64_t>(take);
  const std::uint64_t out = (ai & mask) | (bi & ~mask);
  double result;
  std::memcpy(&result, &out, sizeof result);
  return result;
}

// The point of [lo, hi] nearest to zero.
inline double nearest_to_zero(double lo, double hi) {
  return pick(lo > 0.0, lo, pick(hi < 0.0, hi, 0.0));
}

// lo for a positive sign, hi for a negative one, the point nearest to zero
// for a zero sign.
inline double active_end(double sign, double lo, double hi) {
  return pick(sign > 0.0, lo, pick(sign < 0.0, hi, nearest_to_zero(lo, hi)));
}

// Row i of matrix times v, accumulated left to right from 0.0 in storage
// order (the order of Sparse::multiply).
inline double row_product(const Sparse& matrix, const std::vector<double>& v, std::size_t i) {
  double sum = 0.0;
  for (std::int64_t k = matrix.row_ptr[i]; k < matrix.row_ptr[i + 1]; ++k)
    sum += v[matrix.col_idx[k]] * matrix.values[k];
  return sum;
}

// out = matrix * v; false when an element is not finite.
bool multiply_into(const Sparse& matrix, const std::vector<double>& v, std::vector<double>& out) {
  bool ok = true;
  for (std::int64_t i = 0; i < matrix.rows; ++i) {
    out[i] = row_product(matrix, v, i);
    ok &= finite(out[i]);
  }
  return ok;
}

}  // namespace

Verifier::Verifier(const Model& model_to_check)
    : model(&model_to_check),
      At(model_to_check.A.transpose()),
      row_scratch(model_to_check.row_lower.size(), 0.0),
      col_scratch(model_to_check.c.size(), 0.0),
      q_scratch(model_to_check.Q.values.empty() ? 0 : model_to_check.c.size(), 0.0),
      is_qp(model_to_check.is_qp()),
      certifiable(true),
      scale(1.0) {
  double largest_c = 0.0;
  for (double cj : model_to_check.c) largest_c = std::max(largest_c, std::fabs(cj));
  scale = std::max(1.0, largest_c + 1.0);
  // Validation proves convexity only of a stored Q; a negative d entry on its
  // own is concave, and the Lagrangian bounds below would not hold.
  if (model_to_check.Q.values.empty())
    certifiable = std::none_of(model_to_check.d.begin(), model_to_check.d.end(),
                               [](double v) { return v < 0.0; });
}

Accuracy Verifier::evaluate(const std::vector<double>& x, const std::vector<double>& y,
                            bool full) {
  const Model& mo = *model;
  const std::size_t n = mo.c.size();
  const std::size_t m = mo.row_lower.size();
  if (x.size() != n || y.size() != m || !all_finite(x) || !all_finite(y)) return Accuracy{};
  // Both products are formed before either is judged, as one pass each.
  if (!multiply_into(mo.A, x, row_scratch) || !multiply_into(At, y, col_scratch))
    return Accuracy{};

  Accuracy acc;
  double primal_absolute = 0.0;
  double primal_residual = 0.0;
  double wrong_sign = 0.0;  // largest |y_i| on an infinite active bound
  Ext N = 0.0L;             // y'(active row bound)
  Ext C = 0.0L;             // complementarity
  bool dual_ok = true;

  for (std::size_t i = 0; i < m; ++i) {
    const double a = row_scratch[i];
    const double lo = mo.row_lower[i];
    const double hi = mo.row_upper[i];
    // An infinite bound gives -inf here, so it never counts as violated.
    const double below = lo - a;
    const double above = a - hi;
    if (below > 0.0 || above > 0.0) {
      primal_absolute = std::max(primal_absolute, std::max(above, below));
      if (below > 0.0) primal_residual = std::max(primal_residual, below / (std::fabs(lo) + 1.0));
      if (above > 0.0) primal_residual = std::max(primal_residual, above / (std::fabs(hi) + 1.0));
    }
    // The signs of y are data: selects instead of branches keep the pass
    // free of mispredictions. A row that does not contribute adds 0.
    const double yi = y[i];
    const double bound = pick(yi > 0.0, hi, lo);
    const bool active = yi != 0.0 && finite(bound);
    const bool wrong = yi != 0.0 && !finite(bound);
    const double ya = pick(active, yi, 0.0);
    const double ba = pick(active, bound, 0.0);
    N += static_cast<Ext>(ya) * ba;
    C += std::fabs(static_cast<Ext>(ya) * (ba - a));
    wrong_sign = std::max(wrong_sign, pick(wrong, std::fabs(yi), 0.0));
    dual_ok = dual_ok && !wrong;
  }

  const bool has_q = !mo.Q.values.empty();
  if (has_q) multiply_into(mo.Q, x, q_scratch);

  double obj = mo.offset;
  double largest_s = 0.0;  // scaled once at the end: division by scale is monotone
  double integrality = 0.0;
  Ext W = 0.0L;  // the column part of the Lagrangian bound
  for (std::size_t j = 0; j < n; ++j) {
    const double t = x[j];
    const double lo = mo.col_lower[j];
    const double hi = mo.col_upper[j];
    const double dj = mo.d[j];
    const double qx = has_q ? q_scratch[j] : 0.0;
    const double g = mo.c[j] + col_scratch[j];
    const double r = ((t * dj) + g) + qx;

    const double v = std::max(t - hi, std::max(lo - t, 0.0));
    if (v > 0.0) {
      primal_absolute = std::max(primal_absolute, v);
      primal_residual = std::max(primal_residual, v / (std::fabs(t) + 1.0));
    }
    const double term = (t * mo.c[j] + ((0.5 * dj) * t) * t) + (0.5 * t) * qx;
    obj = term + obj;
    if (!finite(g) || !finite(r)) return Accuracy{};

    largest_s = std::max(largest_s, std::fabs(std::min(t - lo, std::max(t - hi, r))));
    // |r| times the distance to the bound that r's sign makes active.
    const double lo_gap = pick(finite(lo), t - lo, 0.0);
    const double hi_gap = pick(finite(hi), hi - t, 0.0);
    const double distance = pick(r > 0.0, lo_gap, pick(r < 0.0, hi_gap, 0.0));
    C += std::fabs(static_cast<Ext>(distance) * r);

    if (has_q) {
      const double b = active_end(r, lo, hi);
      if (!finite(b)) {
        dual_ok = false;
      } else {
        W += static_cast<Ext>(r) * b - (static_cast<Ext>(qx + t * dj) * t) * 0.5L;
      }
    } else {
      double u;
      if (dj > 0.0) {
        u = std::min(hi, std::max(lo, -g / dj));
      } else {
        u = active_end(g, lo, hi);
      }
      const bool usable = finite(u);
      dual_ok = dual_ok && usable;
      W += pick(usable, ((0.5 * dj) * u) * u + u * g, 0.0);
    }
  }
  // Apart from the main pass, whose extended accumulators then stay in
  // registers: rounding is a library call.
  for (std::size_t j = 0; j < n; ++j) {
    if (mo.var_types[j] != VarType::continuous)
      integrality = std::max(integrality, std::fabs(x[j] - std::round(x[j])));
  }
  const double dual_absolute = std::max(wrong_sign, largest_s);
  const double dual_residual = std::max(wrong_sign, largest_s / scale);

  acc.complementarity = static_cast<double>(C);
  double gap = acc.complementarity / (std::fabs(obj - mo.offset) + 1.0);
  double quick = -kInf;
  if (dual_ok) {
    const Ext D = (static_cast<Ext>(mo.offset) - N) + W;
    const Ext slack = (std::fabs(static_cast<Ext>(mo.offset)) + 1.0L + std::fabs(N) + std::fabs(W)) *
                      kQuickSlack;
    quick = static_cast<double>(D - slack);
    gap = std::max(gap, std::fabs(obj - quick) / (1.0 + std::fabs(obj) + std::fabs(quick)));
  }
  double dual_bound;
  if (!certifiable) {
    dual_bound = -kInf;
  } else if (full) {
    dual_bound = outward_dual_bound(mo, At, y, false, is_qp ? &x : nullptr);
  } else {
    dual_bound = is_qp ? quick : -kInf;
  }
  if (finite(dual_bound))
    gap = std::max(gap, std::fabs(obj - dual_bound) / (1.0 + std::fabs(obj) + std::fabs(dual_bound)));

  acc.objective = obj;
  acc.primal_residual = primal_residual;
  acc.dual_residual = dual_residual;
  acc.relative_gap = gap;
  acc.kkt_error = std::max(gap, std::max(dual_residual, primal_residual));
  acc.integrality = integrality;
  acc.primal_absolute = primal_absolute;
  acc.dual_absolute = dual_absolute;
  acc.dual_bound = dual_bound;
  acc.finite = finite(obj) && finite(acc.kkt_error) && finite(integrality) && finite(gap) &&
               finite(primal_residual) && finite(dual_residual);
  if (!acc.finite) {
    acc.kkt_error = kInf;
    acc.dual_bound = -kInf;
  }
  return acc;
}

double Verifier::infeasibility_bound(const std::vector<double>& ray) const {
  if (ray.size() != model->row_lower.size() || !all_finite(ray)) return -kInf;
  return outward_dual_bound(*model, At, ray, true, nullptr);
}

Accuracy verify(const Model& model, const std::vector<double>& x, const std::vector<double>& y) {
  Verifier verifier(model);
  return verifier.evaluate(x, y, true);
}

}  // namespace movarek
