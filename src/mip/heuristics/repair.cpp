/*
 * Fixes every non-continuous column of the node model at its rounded relaxation value and solves
 * the remaining continuous problem. It then restores the node bounds and offers the answer.
 */
#include <cmath>

#include "mip/heuristics/heuristic.hpp"

namespace movarek {

namespace {

constexpr std::int64_t kRepairIterations = 5000;

}  // namespace

void repair_heuristic(SearchContext& search, NodeContext& node) {
  const std::vector<VarType>& types = search.model.var_types;
  const std::vector<double>& x = node.relaxation.primal;
  Model& fixed = node.node_model;
  for (std::size_t j = 0; j < types.size(); ++j) {
    if (types[j] == VarType::continuous) continue;
    // Rounding first and then clamping keeps the fix inside the node: x = 2.6 with ub = 2 gives 2.
    const double v = std::min(node.node.ub[j], std::max(node.node.lb[j], std::round(x[j])));
    fixed.col_lower[j] = v;
    fixed.col_upper[j] = v;
  }
  const Result q = solve_relaxation(fixed, probe_options(search, node, kRepairIterations));
  // All bounds are restored before the answer is offered, so the node model leaves as it came.
  for (std::size_t j = 0; j < types.size(); ++j) {
    fixed.col_lower[j] = node.node.lb[j];
    fixed.col_upper[j] = node.node.ub[j];
  }
  accumulate_statistics(search.result, q);
  if (q.primal.size() == search.model.c.size())
    accept_incumbent(search.incumbent, q.primal, q.dual);
}

}  // namespace movarek
