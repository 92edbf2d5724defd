// Branching: the rules that pick the column a node is split on, behind one
// signature, and the two children of the split.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mip/node_queue.hpp"
#include "mip/search.hpp"

namespace movarek {

// Picks the branching column of a node, or returns -1 when the node has no
// candidate: a non-continuous column j with lb_j < ub_j whose fractionality
// f_j = |v - round(v)|, v = R's x_j clamped into [lb_j, ub_j], exceeds
// options.integer_tol. May solve probes and update the pseudocosts.
using BranchingRule = std::int64_t (*)(SearchContext& search, NodeContext& node);

// The most fractional candidate; ties go to the lowest column.
std::int64_t fractional_branching(SearchContext& search, NodeContext& node);

// Candidates by fractionality (largest first, then column), scored from the
// pseudocosts as 0.1 max(ed, eu) + 0.9 min(ed, eu) (e = distance times the
// direction's mean, or max(|c_j|, 1) without an observation); the first
// four, when R is "OPTIMAL", get strong-branching probes in each direction
// observed at most once. The first candidate of the highest score wins.
std::int64_t reliability_branching(SearchContext& search, NodeContext& node);

// The rule of options.branching: "reliability", else "fractional".
BranchingRule branching_rule(const std::string& name);

// R's value of column j clamped into the node's bounds.
double branching_value(const NodeContext& node, std::int64_t j);

// |v - round(v)| for v = branching_value(node, j), rounding halves away
// from zero.
double branching_fractionality(const NodeContext& node, std::int64_t j);

// floor(v) and ceil(v), each v itself when |v| >= 2^52.
struct BranchPoints {
  double down = 0.0;
  double up = 0.0;
};
BranchPoints branch_points(double v);

// The candidates of the node in column order.
std::vector<std::int64_t> branching_candidates(const SearchContext& search,
                                               const NodeContext& node);

// Where the children of a split go, and what they are compressed against.
struct ChildTarget {
  NodeQueue& queue;
  const std::vector<double>& root_lb;
  const std::vector<double>& root_ub;
  std::uint64_t& next_node_id;
  std::size_t relaxation_rows;  // rows of the relaxation model: the length of a child's y
};

// Splits the node on column j: a down child (ub_j = floor v) and an up child
// (lb_j = ceil v), ids next_node_id and next_node_id + 1 (the counter grows
// by 2), depth + 1, bound = the node bound b, R's primal, dual (resized to
// the relaxation rows) and basis as the shared warm start (none above
// 10000 columns), the branching facts and the estimate R's objective +
// distance x pseudocost. Each child whose range at j is not empty is pushed
// compressed, the down child first. Returns false, creating nothing, when
// the id counter has no room for two more ids.
bool push_children(SearchContext& search, NodeContext& node, std::int64_t j,
                   const ChildTarget& target);

}  // namespace movarek
