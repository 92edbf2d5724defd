/*
 * Implements Model's type tests and a bound on the size of its quadratic term.
 */
#include "movarek/model.hpp"

#include <cmath>
#include <limits>

namespace movarek {

Model::Model() = default;
Model::Model(const Model& other) = default;
Model::~Model() = default;

bool Model::is_mip() const {
  for (VarType t : var_types)
    if (t != VarType::continuous) return true;
  return false;
}

bool Model::is_qp() const {
  if (!Q.values.empty()) return true;
  for (double v : d)
    if (!(v == 0.0)) return true;  // NaN counts as nonzero
  return false;
}

double Model::quadratic_norm_bound() const {
  const std::size_t n = c.size();
  // An empty model gets the smallest positive double, so the bound is never zero.
  if (n == 0) return std::nextafter(0.0, std::numeric_limits<double>::infinity());
  const bool has_q = !Q.values.empty();
  long double best = 0.0L;
  for (std::size_t i = 0; i < n; ++i) {
    long double r = i < d.size() ? std::fabs(static_cast<long double>(d[i])) : 0.0L;
    if (has_q && i + 1 < Q.row_ptr.size()) {
      for (std::int64_t k = Q.row_ptr[i]; k < Q.row_ptr[i + 1]; ++k)
        r += std::fabs(static_cast<long double>(Q.values[k]));
    }
    if (std::isnan(r)) continue;
    if (r > best) best = r;
  }
  // The largest absolute row sum of diag(d) + Q, skipping NaN rows and entries missing from d or
  // row_ptr, raised one step so the bound is strictly positive.
  return std::nextafter(static_cast<double>(best), std::numeric_limits<double>::infinity());
}

}  // namespace movarek
