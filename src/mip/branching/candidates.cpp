/*
 * Finds the columns a node may branch on, together with the clamped values and split points the
 * branching rules use.
 */
#include <cmath>

#include "mip/branching/branching_rule.hpp"

namespace movarek {

namespace {

constexpr double kIntegralLimit = 4503599627370496.0;  // 2^52

}  // namespace

double branching_value(const NodeContext& node, std::int64_t j) {
  const auto k = static_cast<std::size_t>(j);
  // Clamps R's value into the node bounds, so with bounds [0, 3] a primal of 3.2 counts as 3 and
  // is not fractional.
  return std::min(node.node.ub[k], std::max(node.node.lb[k], node.relaxation.primal[k]));
}

double branching_fractionality(const NodeContext& node, std::int64_t j) {
  const double v = branching_value(node, j);
  return std::fabs(v - std::round(v));
}

BranchPoints branch_points(double v) {
  // The negated test also sends NaN and infinities here. From 2^52 on every double is an integer,
  // so both points are v.
  if (!(std::fabs(v) < kIntegralLimit)) return {v, v};
  return {std::floor(v), std::ceil(v)};
}

std::vector<std::int64_t> branching_candidates(const SearchContext& search,
                                               const NodeContext& node) {
  std::vector<std::int64_t> candidates;
  const std::vector<VarType>& types = search.model.var_types;
  for (std::size_t j = 0; j < types.size(); ++j) {
    // Skips columns whose bounds are equal, crossed or NaN, since none of these can be split.
    if (types[j] == VarType::continuous || !(node.node.lb[j] < node.node.ub[j])) continue;
    const auto column = static_cast<std::int64_t>(j);
    if (branching_fractionality(node, column) > search.options.integer_tol)
      candidates.push_back(column);
  }
  return candidates;
}

BranchingRule branching_rule(const std::string& name) {
  return name == "reliability" ? reliability_branching : fractional_branching;
}

}  // namespace movarek
