/*
 * Chooses which heuristics run at a node from the node count and the primal_heuristic option. It
 * also provides the options and the runner shared by RINS and local branching. The runner merges a
 * sub-search's statistics, node count and answer into the search.
 */
#include <algorithm>

#include "mip/heuristics/heuristic.hpp"
#include "movarek/mip.hpp"

namespace movarek {

namespace {

bool enabled(const std::string& choice, const char* heuristic) {
  // "all" enables every heuristic.
  return choice == heuristic || choice == "all";
}

// RINS and local branching start only below the node limit, without a stop
// request and within the time limit.
bool sub_search_allowed(const SearchContext& search) {
  return search.result.nodes < search.options.node_limit && !search.must_stop();
}

void maybe_local_branching(SearchContext& search, NodeContext& node, std::int64_t k) {
  // k = 1 passes, so the root may run local branching too.
  if (k % 20 != 0 && k != 1) return;
  if (enabled(search.options.primal_heuristic, "local") && sub_search_allowed(search))
    local_branching(search, node);
}

}  // namespace

void run_heuristics(SearchContext& search, NodeContext& node) {
  const std::string& choice = search.options.primal_heuristic;
  const std::int64_t k = search.result.nodes;
  if (k == 1 || k % 10 == 0) {
    repair_heuristic(search, node);
    // The pump runs only at the root, and only when repair left no incumbent.
    if (k == 1 && !search.has_incumbent() && enabled(choice, "pump")) feasibility_pump(search, node);
    if (!search.has_incumbent()) return;
    if (enabled(choice, "rins") && sub_search_allowed(search)) rins_heuristic(search, node);
    // RINS adds the nodes of its sub-search to the count.
    maybe_local_branching(search, node, search.result.nodes);
    return;
  }
  if (search.has_incumbent() && k % 20 == 0) maybe_local_branching(search, node, k);
}

Options sub_search_options(const SearchContext& search, const NodeContext& node) {
  Options options = node.node_options;
  options.primal_heuristic = "repair";
  options.cuts = false;
  options.checkpoint_out.clear();
  options.resume.clear();
  // With node_limit 100 and 90 nodes done, this gives 10. sub_search_allowed keeps it positive for
  // RINS and local branching.
  options.node_limit = std::min<std::int64_t>(search.options.node_limit - search.result.nodes, 20);
  return options;
}

void run_sub_search(SearchContext& search, const Model& sub, Options options,
                    std::int64_t Result::*calls) {
  options.time_limit = search.remaining();
  const Result q = solve_mip(sub, options);
  accumulate_statistics(search.result, q);
  // Sub-search nodes count in the total, and so in the node limit, as well as in heuristic_nodes.
  search.result.nodes += q.nodes;
  search.result.heuristic_nodes += q.nodes;
  search.result.*calls += 1;
  // An answer of another length is not offered.
  if (q.primal.size() == search.model.c.size()) accept_incumbent(search.incumbent, q.primal, q.dual);
}

}  // namespace movarek
