// Primal heuristics: ways to turn a node's relaxation into a verified
// integer answer, behind one signature, and the schedule that runs them.
// Every candidate they find goes through accept_incumbent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "mip/search.hpp"

namespace movarek {

// Works on a node whose relaxation R is usable; may solve relaxations and
// sub-searches (counted in the search's Result) and offer incumbents. Leaves
// node.node_model as it found it.
using Heuristic = void (*)(SearchContext& search, NodeContext& node);

// Fixes every non-continuous column to its rounded value of R (clamped into
// the node's bounds) and solves the rest (at most 5000 iterations); the
// answer is offered whatever its status.
void repair_heuristic(SearchContext& search, NodeContext& node);

// At most 8 rounds of: round R's point (a repeated rounding moves one column
// by 1), project the rounding onto the node relaxation by the L1 distance
// model (at most 2000 iterations), offer the projection. Ends at the first
// incumbent, a stop, or a projection without a usable answer.
void feasibility_pump(SearchContext& search, NodeContext& node);

// Fixes the non-continuous columns on which R and the incumbent agree within
// integer_tol and solves the rest as a sub-search of at most 20 nodes.
void rins_heuristic(SearchContext& search, NodeContext& node);

// Adds a row "movarek_local_branching" (made unique by appending "_")
// allowing at most local_branching_radius(B) of the B binary columns to
// differ from the incumbent, and solves the node with it as a sub-search of
// at most 20 nodes. Without binary columns it does nothing.
void local_branching(SearchContext& search, NodeContext& node);

// 1 below 8 binary columns, floor(B / 4) from 8 to 23, 5 above.
std::int64_t local_branching_radius(std::int64_t binaries);

// The schedule, after the node's relaxation was offered as an incumbent;
// k is the node count, which includes this node:
//   k = 1 or a multiple of 10: repair; at k = 1 without an incumbent the
//     pump ("pump" or "all"); then, with an incumbent, RINS ("rins" or
//     "all") and, when the count (read again) is 1 or a multiple of 20,
//     local branching ("local" or "all");
//   otherwise, with an incumbent, local branching at multiples of 20.
// RINS and local branching run only below the node limit, without a stop
// request and within the time limit.
void run_heuristics(SearchContext& search, NodeContext& node);

// Options of a sub-search of the node: the node relaxation options with
// primal_heuristic "repair", cuts off, no checkpoint or resume path and
// node_limit min(node_limit - nodes, 20).
Options sub_search_options(const SearchContext& search, const NodeContext& node);

// Runs solve_mip on `sub` (n columns first, the input model's kinds) with
// the remaining time, adds its statistics and nodes (also into
// heuristic_nodes) and 1 to the counter `calls`, and offers its answer.
void run_sub_search(SearchContext& search, const Model& sub, Options options,
                    std::int64_t Result::*calls);

// Gives the node model the input model's column kinds while it lives, and
// makes every column continuous again at its end.
class InputKinds {
 public:
  InputKinds(Model& node_model, const Model& input) : model_(node_model) {
    model_.var_types = input.var_types;
  }
  ~InputKinds() { std::fill(model_.var_types.begin(), model_.var_types.end(), VarType::continuous); }
  InputKinds(const InputKinds&) = delete;
  InputKinds& operator=(const InputKinds&) = delete;

 private:
  Model& model_;
};

}  // namespace movarek
