#include "verify/ray_violation.hpp"

#include <cmath>

namespace movarek {

double proven_row_violation(const Model& model, const std::vector<double>& ray, double margin) {
  if (!(margin > 0.0) || !std::isfinite(margin) || ray.size() != model.row_lower.size()) return 0.0;
  // For x in the box, sum_i ray_i (A x - b)_i >= margin, and each term is at
  // most |ray_i| (1 + |b_i|) times the largest scaled violation.
  long double weight = 0.0L;
  for (std::size_t i = 0; i < ray.size(); ++i) {
    if (ray[i] == 0.0) continue;
    const double bound = ray[i] > 0.0 ? model.row_upper[i] : model.row_lower[i];
    if (!std::isfinite(bound) || !std::isfinite(ray[i])) return 0.0;
    weight += std::fabs(static_cast<long double>(ray[i])) *
              (std::fabs(static_cast<long double>(bound)) + 1.0L);
  }
  if (!(weight > 0.0L)) return 0.0;
  // A few units of the last place over the rounding of the sum and quotient.
  const long double proven = margin / (weight * (1.0L + 0x1p-50L));
  return static_cast<double>(proven) * (1.0 - 0x1p-50);
}

}  // namespace movarek
