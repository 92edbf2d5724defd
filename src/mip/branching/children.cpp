#include <cmath>
#include <limits>

#include "mip/branching/branching_rule.hpp"

namespace movarek {

namespace {

// The pseudocost of a direction for the child estimate: the table's mean
// once it has an observation, else max(|c_j|, 1).
double estimate_cost(const std::vector<Pseudocost>& table, const Model& model, std::size_t j) {
  if (j < table.size() && table[j].count > 0) return table[j].mean;
  return std::max(std::fabs(model.c[j]), 1.0);
}

}  // namespace

bool push_children(SearchContext& search, NodeContext& node, std::int64_t j,
                   const ChildTarget& target) {
  constexpr std::uint64_t kLastId = std::numeric_limits<std::uint64_t>::max();
  const BranchNode& parent = node.node;
  // Two more ids and the counter after them must fit; so must the depth.
  if (target.next_node_id > kLastId - 2 ||
      parent.depth == std::numeric_limits<std::int32_t>::max())
    return false;
  const Result& r = node.relaxation;
  const auto column = static_cast<std::size_t>(j);
  const double v = branching_value(node, j);
  const BranchPoints points = branch_points(v);

  // The parent's changes against the root bounds without column j, and
  // where j goes in that ascending list: each child is the list with its
  // own entry for j, exactly what compress_node makes of the child.
  BranchNode child;
  const std::vector<double>& root_lb = target.root_lb;
  const std::vector<double>& root_ub = target.root_ub;
  std::size_t at = 0;
  for (std::size_t i = 0; i < root_lb.size(); ++i) {
    if (i == column) {
      at = child.changed.size();
      continue;
    }
    if (parent.lb[i] != root_lb[i] || parent.ub[i] != root_ub[i]) {
      child.changed.push_back(static_cast<std::int64_t>(i));
      child.changed_lb.push_back(parent.lb[i]);
      child.changed_ub.push_back(parent.ub[i]);
    }
  }
  if (root_lb.size() <= kWarmStartColumnLimit) {
    std::vector<double> y;
    if (!r.dual.empty()) {
      y = r.dual;
      y.resize(target.relaxation_rows, 0.0);
    }
    child.warm_start = make_warm_start(r.primal, std::move(y), r.basis, r.basis_fingerprint);
  }
  child.bound = node.bound;
  child.depth = parent.depth + 1;
  child.branch_variable = j;
  child.parent_objective = r.status == "OPTIMAL" ? r.accuracy.objective
                                                  : std::numeric_limits<double>::infinity();

  const auto push = [&](bool up, double lower, double upper, double distance) {
    if (!(upper >= lower)) return;
    BranchNode made = child;
    made.id = target.next_node_id + (up ? 1 : 0);
    made.branch_up = up;
    made.branch_distance = distance;
    const std::vector<Pseudocost>& table =
        up ? search.pseudocosts.up : search.pseudocosts.down;
    made.estimate = r.accuracy.objective + distance * estimate_cost(table, search.model, column);
    if (lower != root_lb[column] || upper != root_ub[column]) {
      const auto offset = static_cast<std::ptrdiff_t>(at);
      made.changed.insert(made.changed.begin() + offset, j);
      made.changed_lb.insert(made.changed_lb.begin() + offset, lower);
      made.changed_ub.insert(made.changed_ub.begin() + offset, upper);
    }
    target.queue.push(std::move(made));
  };
  push(false, parent.lb[column], points.down, v - points.down);
  push(true, points.up, parent.ub[column], points.up - v);
  target.next_node_id += 2;
  return true;
}

}  // namespace movarek
