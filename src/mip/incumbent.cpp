#include "mip/incumbent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace movarek {

namespace {

using Ext = long double;

bool finite(Ext v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

}  // namespace

bool objective_not_below(const Model& model, const std::vector<double>& x, double incumbent) {
  const std::size_t n = model.c.size();
  if (!std::isfinite(incumbent) || x.size() != n || model.d.size() != n) return false;
  // value: the objective in extended precision; magnitude: the sum of the
  // magnitudes of its terms, which bounds the rounding error of any order
  // of double evaluation (the verifier's included).
  Ext value = model.offset;
  Ext magnitude = std::fabs(static_cast<Ext>(model.offset));
  std::int64_t longest_q_row = 0;
  const bool has_q = !model.Q.values.empty();
  for (std::size_t j = 0; j < n; ++j) {
    const Ext t = x[j];
    const Ext linear = model.c[j] * t;
    const Ext diagonal = 0.5L * model.d[j] * t * t;
    value += linear + diagonal;
    magnitude += std::fabs(linear) + std::fabs(diagonal);
    if (!has_q) continue;
    Ext qx = 0.0L;
    Ext qx_magnitude = 0.0L;
    const std::int64_t begin = model.Q.row_ptr[j];
    const std::int64_t end = model.Q.row_ptr[j + 1];
    longest_q_row = std::max(longest_q_row, end - begin);
    for (std::int64_t k = begin; k < end; ++k) {
      const Ext p = model.Q.values[k] * static_cast<Ext>(x[model.Q.col_idx[k]]);
      qx += p;
      qx_magnitude += std::fabs(p);
    }
    value += 0.5L * t * qx;
    magnitude += 0.5L * std::fabs(t) * qx_magnitude;
  }
  if (!finite(value) || !finite(magnitude)) return false;
  // Every term of a double evaluation carries a few roundings, the running
  // sum one per column and a product with Q one per entry of its row: the
  // error stays below (n + longest Q row + 8) units in the last place of the
  // magnitude; twice that, plus what extended precision adds, is the margin.
  const Ext unit = std::numeric_limits<double>::epsilon() / 2;
  const Ext margin =
      2.0L * (static_cast<Ext>(n) + static_cast<Ext>(longest_q_row) + 8.0L) * unit * magnitude +
      std::numeric_limits<double>::denorm_min();
  return value - margin >= incumbent;
}

bool accept_incumbent(IncumbentContext& context, std::vector<double> candidate,
                      const std::vector<double>& dual) {
  const Model& model = context.model;
  const std::size_t n = model.c.size();
  // The verifier measures nothing of another length: such a candidate is
  // never accepted.
  if (candidate.size() != n) return false;
  for (std::size_t j = 0; j < n && j < model.var_types.size(); ++j)
    if (model.var_types[j] != VarType::continuous) candidate[j] = std::round(candidate[j]);
  if (objective_not_below(model, candidate, context.incumbent)) return false;

  const std::size_t m = model.row_lower.size();
  std::vector<double> y(m, 0.0);
  std::copy_n(dual.begin(), std::min(m, dual.size()), y.begin());
  const Accuracy accuracy = context.verifier.evaluate(candidate, y, true);
  const bool accepted = accuracy.finite && accuracy.primal_residual <= context.options.tol &&
                        accuracy.integrality <= context.options.integer_tol &&
                        accuracy.objective < context.incumbent;
  if (!accepted) return false;
  context.incumbent = accuracy.objective;
  context.result.primal = std::move(candidate);
  context.result.dual = std::move(y);
  context.result.accuracy = accuracy;
  return true;
}

void accumulate_statistics(Result& into, const Result& sub) {
  into.iterations += sub.iterations;
  into.restarts += sub.restarts;
  into.rejected_steps += sub.rejected_steps;
  into.weight_updates += sub.weight_updates;
  into.polishing_iterations += sub.polishing_iterations;
  into.polishing_attempts += sub.polishing_attempts;
  into.preprocess_seconds += sub.preprocess_seconds;
  into.transfer_setup_seconds += sub.transfer_setup_seconds;
  into.iteration_seconds += sub.iteration_seconds;
  into.verification_seconds += sub.verification_seconds;
}

}  // namespace movarek
