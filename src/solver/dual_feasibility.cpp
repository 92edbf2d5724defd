/*
 * Builds, from an LP, a model whose feasible points are dual multipliers meeting stationarity and
 * sign conditions. It has one column per original row, one row per original column and a zero
 * objective. Throws for a QP.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "movarek/polishing.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool finite_bound(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

}  // namespace

Model dual_feasibility_model(const Model& model) {
  if (model.is_qp()) throw std::runtime_error("Dual feasibility polishing requires an LP");
  Model dual;
  dual.name = model.name + "_dual_feasibility";
  dual.A = model.A.transpose();

  const std::size_t m = model.row_lower.size();
  dual.c.assign(m, 0.0);
  dual.d.assign(m, 0.0);
  dual.var_types.assign(m, VarType::continuous);
  dual.col_lower.resize(m);
  dual.col_upper.resize(m);
  dual.variable_names.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    // A finite row_lower lets the multiplier go negative, while an infinite one holds it at 0 from
    // below; row_upper frees or caps the upper side the same way.
    dual.col_lower[i] = finite_bound(model.row_lower[i]) ? -kInf : 0.0;
    dual.col_upper[i] = finite_bound(model.row_upper[i]) ? kInf : 0.0;
    dual.variable_names.push_back("y" + std::to_string(i));
  }

  const std::size_t n = model.c.size();
  dual.row_lower.resize(n);
  dual.row_upper.resize(n);
  dual.row_names.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    // Row j bounds the transposed product against -c[j]. A column with both bounds finite gives a
    // free row, and a free column gives an equality at -c[j].
    dual.row_lower[j] = finite_bound(model.col_upper[j]) ? -kInf : -model.c[j];
    dual.row_upper[j] = finite_bound(model.col_lower[j]) ? kInf : -model.c[j];
    dual.row_names.push_back("stationarity" + std::to_string(j));
  }
  dual.validate();
  return dual;
}

}  // namespace movarek
