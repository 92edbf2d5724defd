/*
 * Fixes the non-continuous columns on which the node relaxation and the incumbent agree, then runs
 * a sub-search on the node model. Once that search returns, the agreed columns are restored to the
 * node bounds.
 */
#include <cmath>

#include "mip/heuristics/heuristic.hpp"

namespace movarek {

void rins_heuristic(SearchContext& search, NodeContext& node) {
  const std::vector<VarType>& types = search.model.var_types;
  const std::vector<double>& x = node.relaxation.primal;
  const std::vector<double> z = search.result.primal;  // the incumbent
  const std::vector<double>& lb = node.node.lb;
  const std::vector<double>& ub = node.node.ub;
  std::vector<std::size_t> agreed;
  for (std::size_t j = 0; j < types.size() && j < z.size(); ++j) {
    // Columns already fixed by the node, or with NaN bounds, are skipped because fixing them adds
    // nothing.
    if (types[j] == VarType::continuous || !(lb[j] < ub[j])) continue;
    // The incumbent's value must also lie in the node box, or the fix would leave it.
    if (std::fabs(x[j] - z[j]) <= search.options.integer_tol && lb[j] <= z[j] && z[j] <= ub[j])
      agreed.push_back(j);
  }
  if (agreed.empty()) return;

  Model& sub = node.node_model;
  Options options = sub_search_options(search, node);
  options.warm_start_primal = node.relaxation.primal;
  options.warm_start_dual = node.relaxation.dual;
  {
    const InputKinds kinds(sub, search.model);
    for (const std::size_t j : agreed) sub.col_lower[j] = sub.col_upper[j] = z[j];
    run_sub_search(search, sub, std::move(options), &Result::rins_calls);
  }
  // Only the agreed columns were changed, so only they are reset.
  for (const std::size_t j : agreed) {
    sub.col_lower[j] = lb[j];
    sub.col_upper[j] = ub[j];
  }
}

}  // namespace movarek
