// What the node loop of a branch-and-cut search shares with the branching
// rules and the primal heuristics: the search as a whole, and the node being
// processed after its relaxation.
#pragma once

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "mip/incumbent.hpp"
#include "mip/node.hpp"
#include "mip/search_state.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"
#include "movarek/stop.hpp"
#include "solver/elapsed.hpp"

namespace movarek {

struct SearchContext {
  const Model& model;       // the input model of the search, with its column kinds
  const Options& options;   // the caller's options (limits, policies, stop token)
  SolveClock::time_point start;
  Result& result;           // the Result under construction: counters, incumbent
  SearchValues& values;     // incumbent value and the other search values
  PseudocostTables& pseudocosts;
  IncumbentContext& incumbent;

  double elapsed() const { return seconds_since(start); }
  // max(time_limit - elapsed, 0): the time limit of every sub-solve.
  double remaining() const { return std::max(options.time_limit - elapsed(), 0.0); }
  bool has_incumbent() const { return std::isfinite(values.incumbent); }
  // A stop was asked for or the time is up.
  bool must_stop() const { return stop_requested(options) || !(elapsed() < options.time_limit); }
};

// A node whose relaxation R gave a usable answer (a primal value per column
// of the input model, finite accuracy) that did not close it.
struct NodeContext {
  const BranchNode& node;       // expanded: lb and ub hold one entry per column
  // The node's continuous relaxation: the relaxation model with the node's
  // rows and bounds. Heuristics and probes may change it for a sub-solve but
  // leave it exactly as they found it.
  Model& node_model;
  const Options& node_options;  // the options of the node relaxation
  const Result& relaxation;     // R
  double bound;                 // max(R's certified dual bound, the node's bound)
};

// solve_continuous for a relaxation of the search. A numerical failure that
// an engine raises as a runtime error (PDHG's "PDHG backtracking exhausted",
// for one) comes back as a "NUMERICAL_ERROR" result with that message and
// no answer: one failed relaxation leaves its node unresolved instead of
// ending the whole search. Other exceptions pass.
Result solve_relaxation(const Model& model, const Options& options);

// The result solve_relaxation gives for such a failure.
Result failed_relaxation(const std::runtime_error& error);

// Options of a sub-solve of the node: the node relaxation options with R's
// warm start (primal, dual, basis and its fingerprint), the iteration limit
// cut to `iteration_cap` and the time limit set to what remains.
Options probe_options(const SearchContext& search, const NodeContext& node,
                      std::int64_t iteration_cap);

}  // namespace movarek
