// Learning conflicts from a node that was proven infeasible.
#pragma once

#include <vector>

#include "mip/search_state.hpp"
#include "movarek/mip.hpp"
#include "solver/elapsed.hpp"

namespace movarek {

// What conflict learning reads and writes of the running search.
struct ConflictLearning {
  const Model& model;                  // the input model, with its column kinds
  const std::vector<double>& root_lb;  // the root node's rounded bounds
  const std::vector<double>& root_ub;
  const Options& options;              // stop state and time limit
  SolveClock::time_point start;        // start of the solve
  SearchPools& pools;                  // the two conflict pools
  Result& result;                      // bound_conflicts_learned, conflicts_learned
};

// From the bounds lb, ub of a node proven infeasible (by propagation or by
// its relaxation) derives at most one bound conflict (the node's tightenings
// against the root, learned only when some column other than a binary one
// was tightened and propagation from the root proves the literals
// infeasible) and at most one binary conflict (the node's binary fixings,
// proven the same way when the node also differs from the root elsewhere);
// shrinks each by deleting literals while propagation still proves the rest
// infeasible (at most 16 attempts; 2 for a binary conflict when A stores more
// than 100000 coefficients; none after a stop request or past the time
// limit), and files it in its pool. Throws "Node bounds dimension mismatch"
// unless lb, ub, the root bounds and the column kinds all have one entry per
// column.
void learn_node_conflict(const ConflictLearning& learning, const std::vector<double>& lb,
                         const std::vector<double>& ub);

}  // namespace movarek
