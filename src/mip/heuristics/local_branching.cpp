/*
 * Builds a local-branching sub-problem and hands it to run_sub_search as a small search
 * warm-started at the incumbent. The node model is copied and one row is appended over the binary
 * columns, limiting how many of them may move away from the incumbent.
 */
#include <algorithm>
#include <limits>

#include "mip/heuristics/heuristic.hpp"
#include "mip/row_append.hpp"

namespace movarek {

// For example, 12 binaries give 12 / 4 = 3, 8 give 2 and 23 give 5.
std::int64_t local_branching_radius(std::int64_t binaries) {
  if (binaries < 8) return 1;
  if (binaries > 23) return 5;
  return binaries / 4;
}

void local_branching(SearchContext& search, NodeContext& node) {
  const std::vector<VarType>& types = search.model.var_types;
  const std::vector<double>& z = search.result.primal;  // the incumbent
  std::vector<RowTerm> terms;
  std::int64_t ones = 0;
  for (std::size_t j = 0; j < types.size() && j < z.size(); ++j) {
    if (types[j] != VarType::binary) continue;
    // The distance is the sum of (1 - x_j) over the incumbent's ones and x_j over its zeros.
    // Moving the constant to the right gives terms of ±1 and a bound of radius - ones. For an
    // incumbent (1, 0, 1) the row is -x0 + x1 - x2 <= r - 2, and the incumbent itself gives -2, a
    // distance of 0.
    const bool one = z[j] > 0.5;
    terms.emplace_back(static_cast<std::int64_t>(j), one ? -1.0 : 1.0);
    ones += one ? 1 : 0;
  }
  if (terms.empty()) return;
  const auto binaries = static_cast<std::int64_t>(terms.size());

  // The node model with the incumbent's neighbourhood row appended.
  Model sub = node.node_model;
  sub.var_types = search.model.var_types;
  std::string name = "movarek_local_branching";
  while (std::find(sub.row_names.begin(), sub.row_names.end(), name) != sub.row_names.end())
    name += "_";
  RowAppender appender(sub);
  appender.add(terms, -std::numeric_limits<double>::infinity(),
               static_cast<double>(local_branching_radius(binaries) - ones), name);
  appender.finish();

  Options options = sub_search_options(search, node);
  options.warm_start_primal = z;
  // The node relaxation's dual has no entry for the appended row, so every row of the copy starts
  // at zero.
  options.warm_start_dual.assign(sub.row_lower.size(), 0.0);
  run_sub_search(search, sub, std::move(options), &Result::local_branching_calls);
}

}  // namespace movarek
