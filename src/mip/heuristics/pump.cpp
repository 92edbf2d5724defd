/*
 * Runs a feasibility pump that alternates rounding and projecting. Each round rounds the
 * non-continuous columns of the current point into the node bounds. It then solves the L1 distance
 * model built on the node model, and offers the first n entries of that answer as an incumbent.
 * The answer becomes the point rounded in the next round. A set of the rounded integer parts
 * detects cycles: a repeat is shifted by move_one_column, and the pump ends when nothing can move.
 */
#include <cmath>
#include <set>

#include "mip/heuristics/heuristic.hpp"
#include "movarek/mip.hpp"

namespace movarek {

namespace {

constexpr std::int64_t kPumpRounds = 8;
constexpr std::int64_t kPumpIterations = 2000;

// Moves one non-continuous column of a repeated rounding by 1, starting the
// search at column (round mod n): up when the bound allows, else down.
// False when no column can move.
bool move_one_column(const std::vector<VarType>& types, const NodeContext& node,
                     std::int64_t round, std::vector<double>& xr) {
  const std::size_t n = xr.size();
  for (std::size_t g = 0; g < n; ++g) {
    // The start rotates with the round, so repeats in different rounds try different columns
    // first. With n = 5 and round 7, the scan starts at column 2.
    const std::size_t c = (g + static_cast<std::size_t>(round)) % n;
    if (types[c] == VarType::continuous) continue;
    const double above = xr[c] + 1.0;
    const double below = xr[c] - 1.0;
    // Beyond 2^53 adding 1 rounds back to the same double, so the inequality test refuses a move
    // that would change nothing.
    if (node.node.ub[c] >= above && above != xr[c]) {
      xr[c] = above;
      return true;
    }
    if (node.node.lb[c] <= below && below != xr[c]) {
      xr[c] = below;
      return true;
    }
  }
  return false;
}

}  // namespace

void feasibility_pump(SearchContext& search, NodeContext& node) {
  const std::vector<VarType>& types = search.model.var_types;
  const std::size_t n = search.model.c.size();
  const std::size_t m = search.model.row_lower.size();
  std::vector<double> current = node.relaxation.primal;
  std::set<std::vector<double>> tried;
  for (std::int64_t round = 0; round < kPumpRounds; ++round) {
    if (search.must_stop()) return;
    std::vector<double> rounded = current;
    std::vector<double> key;
    for (std::size_t j = 0; j < n; ++j) {
      if (types[j] == VarType::continuous) continue;
      rounded[j] = std::min(node.node.ub[j], std::max(node.node.lb[j], std::round(rounded[j])));
      key.push_back(rounded[j]);
    }
    // The key holds only the non-continuous values, in column order. A failed insert means this
    // rounding was already projected. The shifted rounding is not inserted, so a later round may
    // reach it again.
    if (!tried.insert(std::move(key)).second && !move_one_column(types, node, round, rounded))
      return;

    Model projection;
    {
      // The node model carries the input kinds only while the projection model is built. At the
      // end of the block every column is continuous again.
      const InputKinds kinds(node.node_model, search.model);
      projection = distance_projection_model(node.node_model, rounded);
    }
    Options options = node.node_options;
    options.warm_start_primal = current;
    // After the n original values, one value per non-continuous column is appended in column
    // order: the distance of the current point from its rounding.
    for (std::size_t j = 0; j < n; ++j)
      if (types[j] != VarType::continuous)
        options.warm_start_primal.push_back(std::fabs(current[j] - rounded[j]));
    options.warm_start_dual.assign(projection.row_lower.size(), 0.0);
    options.polishing = false;
    options.iteration_limit = std::min(options.iteration_limit, kPumpIterations);
    options.time_limit = search.remaining();
    const Result q = solve_relaxation(projection, options);
    accumulate_statistics(search.result, q);
    search.result.pump_rounds += 1;
    // A non-finite measurement or a short primal ends the pump, because there is no point left to
    // round.
    if (!q.accuracy.finite || q.primal.size() < n) return;
    current.assign(q.primal.begin(), q.primal.begin() + static_cast<std::ptrdiff_t>(n));
    // accept_incumbent rounds the integer columns itself, and the dual is m zeros.
    accept_incumbent(search.incumbent, current, std::vector<double>(m, 0.0));
    // The pump runs only without an incumbent, so having one here means this projection was
    // accepted.
    if (search.has_incumbent()) return;
  }
}

}  // namespace movarek
