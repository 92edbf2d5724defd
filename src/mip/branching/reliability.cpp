/*
 * Chooses a branching column by pseudocost scores, refining them with strong-branching probes
 * first. Candidates are sorted by fractionality. While the node relaxation is "OPTIMAL", the first
 * four get a probe in each direction whose pseudocost has at most one observation. Probes come
 * either from one batched solve prepared in advance or from single solves on node_model. Each
 * OPTIMAL probe updates the shared pseudocost tables before its candidate is scored.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "mip/branching/branching_rule.hpp"
#include "mip/incumbent.hpp"
#include "movarek/gpu.hpp"

namespace movarek {

namespace {

// Candidates that may be probed: the first four of the list.
constexpr std::size_t kProbedCandidates = 4;
constexpr std::int64_t kProbeIterations = 1000;
// A direction is probed while it has at most this many observations.
constexpr std::int64_t kReliableCount = 1;

struct Candidate {
  std::int64_t column = 0;
  BranchPoints points;
  double down_distance = 0.0;
  double up_distance = 0.0;
};

Candidate candidate(const NodeContext& node, std::int64_t j) {
  Candidate c;
  c.column = j;
  const double v = branching_value(node, j);
  c.points = branch_points(v);
  c.down_distance = v - c.points.down;
  c.up_distance = c.points.up - v;
  return c;
}

// The batched relaxations of the first candidates' unobserved directions:
// slot per candidate and direction (down, up), -1 where none was made.
struct Batch {
  std::vector<std::array<std::int32_t, 2>> slots;
  std::vector<Result> results;
};

Batch batched_probes(SearchContext& search, NodeContext& node,
                     const std::vector<Candidate>& list) {
  Batch batch;
  std::vector<std::vector<double>> lowers;
  std::vector<std::vector<double>> uppers;
  const PseudocostTables& tables = search.pseudocosts;
  for (std::size_t i = 0; i < std::min(list.size(), kProbedCandidates); ++i) {
    const Candidate& c = list[i];
    const auto j = static_cast<std::size_t>(c.column);
    std::array<std::int32_t, 2> slot{-1, -1};
    for (int direction = 0; direction < 2; ++direction) {
      const bool up = direction == 1;
      // Uses the same reliability test as the scoring loop, so that loop finds a batched result
      // for every direction it probes among the first four candidates.
      if ((up ? tables.up : tables.down)[j].count > kReliableCount) continue;
      slot[direction] = static_cast<std::int32_t>(lowers.size());
      lowers.push_back(node.node.lb);
      uppers.push_back(node.node.ub);
      // The up probe raises the lower bound to ceil v and the down probe lowers the upper bound to
      // floor v; every other bound stays the node's.
      if (up)
        lowers.back()[j] = c.points.up;
      else
        uppers.back()[j] = c.points.down;
    }
    batch.slots.push_back(slot);
  }
  if (lowers.empty()) return batch;
  Options options = probe_options(search, node, kProbeIterations);
  options.warm_start_basis = node.node_options.warm_start_basis;
  options.warm_start_basis_fingerprint = node.node_options.warm_start_basis_fingerprint;
  batch.results = cuda_batch_relaxations(node.node_model, lowers, uppers, options);
  return batch;
}

// One strong-branching probe of column c in one direction: the node
// relaxation with the bound moved (node_model is changed for the solve and
// restored), counted, and observed in the pseudocost when "OPTIMAL".
void probe(SearchContext& search, NodeContext& node, const Candidate& c, bool up,
           const Result* batched) {
  const auto j = static_cast<std::size_t>(c.column);
  Result p;
  if (batched != nullptr) {
    p = *batched;
  } else {
    // The bound is changed in place for the solve and then restored, so node_model holds the
    // node's bounds again once the probe returns.
    double& side = up ? node.node_model.col_lower[j] : node.node_model.col_upper[j];
    const double kept = side;
    side = up ? c.points.up : c.points.down;
    const Options options = probe_options(search, node, kProbeIterations);
    p = solve_relaxation(node.node_model, options);
    side = kept;
  }
  // Every probe is counted and its statistics accumulated whatever its status; only an OPTIMAL
  // result feeds the pseudocost.
  accumulate_statistics(search.result, p);
  search.result.strong_branch_probes += 1;
  if (p.status == "OPTIMAL") {
    Pseudocost& cost = (up ? search.pseudocosts.up : search.pseudocosts.down)[j];
    cost.update(node.relaxation.accuracy.objective, p.accuracy.objective,
                up ? c.up_distance : c.down_distance);
  }
}

// A direction without observations falls back to max(|c_j|, 1), the same fallback the child
// estimate uses.
double direction_cost(const Pseudocost& cost, const Model& model, std::size_t j) {
  return cost.count > 0 ? cost.mean : std::max(std::fabs(model.c[j]), 1.0);
}

}  // namespace

std::int64_t reliability_branching(SearchContext& search, NodeContext& node) {
  const std::vector<std::int64_t> columns = branching_candidates(search, node);
  if (columns.empty()) return -1;
  std::vector<std::pair<double, std::int64_t>> order;
  order.reserve(columns.size());
  // Negated fractionality makes the ascending sort give the largest first, with ties going to the
  // lower column.
  for (const std::int64_t j : columns) order.emplace_back(-branching_fractionality(node, j), j);
  std::sort(order.begin(), order.end());
  std::vector<Candidate> list;
  list.reserve(order.size());
  for (const auto& entry : order) list.push_back(candidate(node, entry.second));

  PseudocostTables& tables = search.pseudocosts;
  const std::size_t n = search.model.c.size();
  // The driver sizes the tables for this rule; a direct caller may not have.
  if (tables.down.size() != n) tables.down.resize(n);
  if (tables.up.size() != n) tables.up.resize(n);

  const bool optimal = node.relaxation.status == "OPTIMAL";
  Batch batch;
  // Probes of either kind run only for an OPTIMAL node relaxation, whose objective is the parent
  // value each probe's gain is measured from.
  if (search.options.batch_strong_branching && optimal) batch = batched_probes(search, node, list);

  std::int64_t choice = -1;
  // Distances and pseudocost means are never negative and the fallback is at least 1, so scores
  // are never negative and the first candidate is taken unless a later one beats it.
  double best = -1.0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Candidate& c = list[i];
    const auto j = static_cast<std::size_t>(c.column);
    if (i < kProbedCandidates && optimal) {
      for (int direction = 0; direction < 2; ++direction) {
        const bool up = direction == 1;
        if ((up ? tables.up : tables.down)[j].count > kReliableCount) continue;
        // Once a stop is requested or time runs out, the remaining probes are skipped but every
        // candidate is still scored.
        if (stop_requested(search.options) ||
            !(search.elapsed() < search.options.time_limit))
          continue;
        const Result* batched = nullptr;
        if (i < batch.slots.size() && batch.slots[i][direction] >= 0)
          batched = &batch.results.at(static_cast<std::size_t>(batch.slots[i][direction]));
        probe(search, node, c, up, batched);
      }
    }
    const double down = c.down_distance * direction_cost(tables.down[j], search.model, j);
    const double up = c.up_distance * direction_cost(tables.up[j], search.model, j);
    // Distances 0.3 and 0.7 with costs 2 and 1 give down 0.6 and up 0.7, so the score is 0.07 +
    // 0.54 = 0.61.
    const double score = 0.1 * std::max(down, up) + 0.9 * std::min(down, up);
    // Strict > keeps the earlier, more fractional candidate on ties.
    if (score > best) {
      best = score;
      choice = c.column;
    }
  }
  return choice;
}

}  // namespace movarek
