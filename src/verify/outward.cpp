#include "verify/outward.hpp"

#include <algorithm>
#include <cstdint>

namespace movarek {

namespace {

constexpr Ext kExtInf = std::numeric_limits<Ext>::infinity();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool finite_ext(Ext v) { return std::fabs(v) <= std::numeric_limits<Ext>::max(); }

// Subtracts half of coefficient * product from the bound, rounding the
// subtracted amount up and the result down.
Ext subtract_half(Ext bound, Ext coefficient, Ext product) {
  return down(bound - up(up(coefficient * product) * 0.5L));
}

// One corner rho * u of the reduced-cost box; +inf when u is infinite and rho
// has the sign that sends the product to +inf (it cannot be the minimum).
Ext corner(Ext rho, double u) {
  if (rho == 0.0L || u == 0.0) return 0.0L;
  if (std::isinf(u)) return (rho > 0.0L) == (u > 0.0) ? kExtInf : -kExtInf;
  return down(rho * static_cast<Ext>(u));
}

template <typename Index>
double dual_bound_over(const Model& model, const std::int64_t* at_ptr, const Index* at_cols,
                       const double* at_values, const std::vector<double>& y, bool farkas,
                       const std::vector<double>* x) {
  const std::size_t n = model.c.size();
  const std::size_t m = model.row_lower.size();
  const bool has_q = !model.Q.values.empty();
  Ext b = farkas ? 0.0L : static_cast<Ext>(model.offset);

  // -1/2 x'Hx at the linearisation point.
  if (x != nullptr && n > 0) {
    const std::vector<double>& xv = *x;
    for (std::size_t j = 0; j < n; ++j) {
      const double dj = model.d[j];
      if (dj != 0.0) {
        const Ext sq = static_cast<Ext>(xv[j]) * xv[j];
        b = subtract_half(b, dj, dj >= 0.0 ? up(sq) : down(sq));
      }
      if (!has_q) continue;
      for (std::int64_t k = model.Q.row_ptr[j]; k < model.Q.row_ptr[j + 1]; ++k) {
        const double q = model.Q.values[k];
        const Ext p = static_cast<Ext>(xv[j]) * xv[model.Q.col_idx[k]];
        b = subtract_half(b, q, q >= 0.0 ? up(p) : down(p));
      }
    }
  }

  // -y'(active row bound).
  for (std::size_t i = 0; i < m; ++i) {
    const double yi = y[i];
    if (yi == 0.0) continue;
    const double bound = yi > 0.0 ? model.row_upper[i] : model.row_lower[i];
    if (std::isinf(bound)) return -kInf;
    if (bound != 0.0) b = down(b - up_product(static_cast<Ext>(yi) * bound));
  }

  // + min over the column box of the reduced cost times u, with the reduced
  // cost enclosed in [g, f].
  for (std::size_t j = 0; j < n; ++j) {
    Ext g = farkas ? 0.0L : static_cast<Ext>(model.c[j]);
    Ext f = g;
    // Every term is a product of two nonzero doubles.
    const auto add = [&](Ext p) {
      g = down(g + down_product(p));
      f = up(f + up_product(p));
    };
    if (x != nullptr) {
      const std::vector<double>& xv = *x;
      if (model.d[j] != 0.0 && xv[j] != 0.0) add(static_cast<Ext>(model.d[j]) * xv[j]);
      if (has_q) {
        for (std::int64_t k = model.Q.row_ptr[j]; k < model.Q.row_ptr[j + 1]; ++k) {
          const double q = model.Q.values[k];
          const double xk = xv[model.Q.col_idx[k]];
          if (q != 0.0 && xk != 0.0) add(static_cast<Ext>(q) * xk);
        }
      }
    }
    for (std::int64_t k = at_ptr[j]; k < at_ptr[j + 1]; ++k) {
      const double a = at_values[k];
      const double yi = y[at_cols[k]];
      if (a != 0.0 && yi != 0.0) add(static_cast<Ext>(a) * yi);
    }
    const double lo = model.col_lower[j];
    const double hi = model.col_upper[j];
    if ((lo == -kInf && f > 0.0L) || (hi == kInf && g < 0.0L)) return -kInf;
    const Ext contribution =
        std::min(std::min(corner(g, lo), corner(g, hi)), std::min(corner(f, lo), corner(f, hi)));
    if (!finite_ext(contribution)) return -kInf;
    if (contribution != 0.0L) b = down(b + contribution);
  }

  const double rounded = static_cast<double>(b);
  if (!(std::fabs(rounded) <= std::numeric_limits<double>::max())) return -kInf;
  return std::nextafter(rounded, -kInf);
}

}  // namespace

double outward_dual_bound(const Model& model, const Sparse& At, const std::vector<double>& y,
                          bool farkas, const std::vector<double>* x) {
  return dual_bound_over(model, At.row_ptr.data(), At.col_idx.data(), At.values.data(), y,
                         farkas, x);
}

double outward_dual_bound(const Model& model, const std::int64_t* at_ptr,
                          const std::int32_t* at_cols, const double* at_values,
                          const std::vector<double>& y, bool farkas,
                          const std::vector<double>* x) {
  return dual_bound_over(model, at_ptr, at_cols, at_values, y, farkas, x);
}

}  // namespace movarek
