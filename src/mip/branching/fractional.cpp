/*
 * Picks the most fractional branching candidate.
 */
#include "mip/branching/branching_rule.hpp"

namespace movarek {

std::int64_t fractional_branching(SearchContext& search, NodeContext& node) {
  std::int64_t choice = -1;
  double best = 0.0;
  for (const std::int64_t j : branching_candidates(search, node)) {
    const double f = branching_fractionality(node, j);
    // Strict > keeps the earlier, lower column on ties, since candidates come in column order.
    if (choice < 0 || f > best) {
      choice = j;
      best = f;
    }
  }
  return choice;
}

}  // namespace movarek
