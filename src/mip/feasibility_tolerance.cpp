/*
 * Widens each finite row bound of a model outward by a tolerance-scaled margin and derives bounds
 * that still hold on the widened rows. These are a relaxation's dual bound lowered by the
 * widening, a bound from column boxes alone for a linear objective, a dual bound after propagating
 * the box against an objective-cutoff row, and proofs of infeasibility. ObjectiveCutoff keeps
 * widened rows plus one row for c'x, and boxed_dual_bound calls set before propagating them. A
 * bound that cannot be established comes back as -inf.
 */
#include "mip/feasibility_tolerance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mip/dual_repair.hpp"
#include "mip/propagation.hpp"
#include "movarek/verify.hpp"

namespace movarek {

namespace {

using Ext = long double;
constexpr double kInf = std::numeric_limits<double>::infinity();

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// a - b rounded down (a, b finite doubles, b >= 0), and a + b rounded up.
double minus_down(double a, double b) {
  // The difference is taken in extended precision, rounded to double, then stepped one double
  // further down, so the result does not exceed the exact value.
  return std::nextafter(static_cast<double>(static_cast<Ext>(a) - b), -kInf);
}
double plus_up(double a, double b) {
  return std::nextafter(static_cast<double>(static_cast<Ext>(a) + b), kInf);
}

}  // namespace

// Gives 2·tol·(1+|bound|), rounded up; for example tol = 1e-6 and bound = -3 give just above 8e-6.
// An infinite bound gets no widening.
double row_widening(double bound, double tol) {
  if (!finite(bound)) return 0.0;
  const Ext w = 2.0L * static_cast<Ext>(tol) * (1.0L + std::fabs(static_cast<Ext>(bound)));
  return std::nextafter(static_cast<double>(w), kInf);
}

void widen_rows(Model& model, double tol) {
  for (double& lower : model.row_lower)
    if (finite(lower)) lower = minus_down(lower, row_widening(lower, tol));
  for (double& upper : model.row_upper)
    if (finite(upper)) upper = plus_up(upper, row_widening(upper, tol));
}

Model widened_rows(const Model& model, double tol) {
  Model copy = model;
  widen_rows(copy, tol);
  return copy;
}

// Moving the active bound of row i by w moves the dual objective by at most |y_i|·w, so the bound
// drops by the weighted sum. For example, y_i = 2 on upper bound 4 with tol 1e-6 gives a shift of
// 2·1e-5 = 2e-5.
double widened_dual_bound(const Model& node_model, const Result& relaxation, double tol) {
  const double bound = relaxation.accuracy.dual_bound;
  const std::vector<double>& y = relaxation.dual;
  const std::size_t m = node_model.row_lower.size();
  if (!finite(bound) || y.size() != m) return -kInf;
  Ext shift = 0.0L;
  for (std::size_t i = 0; i < m; ++i) {
    if (y[i] == 0.0) continue;
    // Same sign rule as repaired_dual_bound: a positive dual weighs the upper bound, a negative
    // one the lower bound.
    const double active = y[i] > 0.0 ? node_model.row_upper[i] : node_model.row_lower[i];
    shift += std::fabs(static_cast<Ext>(y[i])) * row_widening(active, tol);
  }
  if (shift == 0.0L) return bound;
  // Each extended product and sum is within 2^-63 of its value; the margin
  // covers all of them.
  shift += shift * static_cast<Ext>(m + 2) * std::numeric_limits<Ext>::epsilon();
  const double widened = std::nextafter(static_cast<double>(static_cast<Ext>(bound) - shift), -kInf);
  return finite(widened) ? widened : -kInf;
}

// Each cost term is taken at the box side that minimises it: the lower bound when c_j > 0, the
// upper bound when c_j < 0. An infinite side or any quadratic part gives -inf.
double box_objective_bound(const Model& model, const std::vector<double>& lb,
                           const std::vector<double>& ub) {
  const std::size_t n = model.c.size();
  if (lb.size() != n || ub.size() != n || !model.Q.values.empty()) return -kInf;
  Ext sum = model.offset;
  Ext magnitude = std::fabs(static_cast<Ext>(model.offset));
  for (std::size_t j = 0; j < n; ++j) {
    // d may be shorter than c; only the entries it holds are checked.
    if (j < model.d.size() && model.d[j] != 0.0) return -kInf;
    const double c = model.c[j];
    if (c == 0.0) continue;
    const double side = c > 0.0 ? lb[j] : ub[j];
    if (!finite(side)) return -kInf;
    const Ext term = static_cast<Ext>(c) * side;
    sum += term;
    magnitude += std::fabs(term);
  }
  // Each extended product and sum is within 2^-63 of its value; the margin
  // covers all of them.
  sum -= magnitude * static_cast<Ext>(n + 2) * std::numeric_limits<Ext>::epsilon();
  const double bound = std::nextafter(static_cast<double>(sum), -kInf);
  return finite(bound) ? bound : -kInf;
}

// Row m, appended after the widened rows, carries the objective coefficients. It stays free until
// set gives it an upper bound.
ObjectiveCutoff::ObjectiveCutoff(const Model& model, double tol) : rows(widened_rows(model, tol)) {
  const auto m = static_cast<std::int64_t>(model.row_lower.size());
  const auto n = static_cast<std::int64_t>(model.c.size());
  std::vector<Entry> entries;
  entries.reserve(model.A.values.size() + model.c.size());
  for (std::int64_t i = 0; i < m; ++i)
    for (std::int64_t k = model.A.row_ptr[i]; k < model.A.row_ptr[i + 1]; ++k)
      entries.push_back({i, model.A.col_idx[k], model.A.values[k]});
  for (std::int64_t j = 0; j < n; ++j)
    if (model.c[j] != 0.0) entries.push_back({m, j, model.c[j]});
  rows.A = Sparse::build(m + 1, n, entries);
  rows.row_lower.push_back(-kInf);
  rows.row_upper.push_back(kInf);
  rows.row_names.push_back("objective");
}

void ObjectiveCutoff::set(double incumbent) {
  // objective <= incumbent gives c'x <= incumbent - offset, rounded up.
  const double limit = static_cast<double>(static_cast<Ext>(incumbent) - rows.offset);
  // An infinite incumbent leaves the objective row free.
  rows.row_upper.back() = finite(limit) ? std::nextafter(limit, kInf) : kInf;
}

double boxed_dual_bound(const Model& node_model, const std::vector<double>& x,
                        const std::vector<double>& y, ObjectiveCutoff& cutoff,
                        std::vector<double> lb, std::vector<double> ub, double incumbent,
                        double tol) {
  if (y.size() != node_model.row_lower.size() ||
      lb.size() != node_model.c.size() || ub.size() != node_model.c.size())
    return -kInf;
  cutoff.set(incumbent);
  std::int64_t tightened = 0;
  // An empty box under objective <= incumbent means no point of this node beats the incumbent, so
  // the incumbent itself serves as the bound.
  if (!propagate_row_bounds(cutoff.rows, lb, ub, tightened))
    return finite(incumbent) ? incumbent : -kInf;
  // lb and ub arrive by value, so the tightening done by propagation reaches the repaired bound
  // without touching the caller's vectors.
  Model box = node_model;
  widen_rows(box, tol);
  box.col_lower = std::move(lb);
  box.col_upper = std::move(ub);
  return repaired_dual_bound(box, x, y);
}

bool infeasibility_proven(const Model& node_model, const Result& relaxation, double tol) {
  return infeasibility_proven(node_model, relaxation, tol, node_model.col_lower,
                              node_model.col_upper);
}

bool infeasibility_proven(const Model& node_model, const Result& relaxation, double tol,
                          const std::vector<double>& lb, const std::vector<double>& ub) {
  Model widened = widened_rows(node_model, tol);
  widened.col_lower = lb;
  widened.col_upper = ub;
  const std::vector<double>& ray = relaxation.dual_ray;
  // A ray whose verified infeasibility bound is positive proves the widened node empty. Otherwise
  // the code falls back to row propagation on copies of the bounds.
  if (!ray.empty() && ray.size() == widened.row_lower.size() &&
      Verifier(widened).infeasibility_bound(ray) > 0.0)
    return true;
  std::vector<double> lower = lb;
  std::vector<double> upper = ub;
  std::int64_t tightened = 0;
  return !propagate_row_bounds(widened, lower, upper, tightened);
}

}  // namespace movarek
