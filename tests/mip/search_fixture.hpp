// A search at one node, set up by hand: what the tests of the branching
// rules and the heuristics hand to them.
#pragma once

#include <algorithm>
#include <limits>
#include <vector>

#include "mip/search.hpp"
#include "movarek/mip.hpp"
#include "movarek/solver.hpp"
#include "movarek/verify.hpp"
#include "solver/elapsed.hpp"

namespace movarek::testing {

struct SearchFixture {
  Model model;
  Options options;
  Result result;
  SearchValues values;
  PseudocostTables pseudocosts;
  Verifier verifier;
  IncumbentContext incumbent;
  SearchContext search;
  // The node: the model's bounds, its continuous relaxation, the options of
  // that relaxation and its result (solved by solve() unless set by hand).
  BranchNode node;
  Model node_model;
  Options node_options;
  Result relaxation;

  SearchFixture(Model m, Options o)
      : model(std::move(m)),
        options(std::move(o)),
        verifier(model),
        incumbent{model, options, values.incumbent, result, verifier},
        search{model, options, SolveClock::now(), result, values, pseudocosts, incumbent} {
    node.lb = model.col_lower;
    node.ub = model.col_upper;
    node_model = model;
    std::fill(node_model.var_types.begin(), node_model.var_types.end(), VarType::continuous);
    node_options = options;
    if (options.branching == "reliability") {
      pseudocosts.down.assign(model.c.size(), Pseudocost{});
      pseudocosts.up.assign(model.c.size(), Pseudocost{});
    }
  }

  // Solves the node relaxation with the node options.
  void relax() {
    node_model.col_lower = node.lb;
    node_model.col_upper = node.ub;
    relaxation = solve_continuous(node_model, node_options);
  }

  // A relaxation answer given by hand: status "OPTIMAL", the primal x and
  // the objective of x.
  void relaxation_at(const std::vector<double>& x, const std::string& status = "OPTIMAL") {
    relaxation = Result();
    relaxation.status = status;
    relaxation.primal = x;
    relaxation.dual.assign(model.row_lower.size(), 0.0);
    relaxation.accuracy = verify(node_model, x, relaxation.dual);
  }

  NodeContext at(double bound = -std::numeric_limits<double>::infinity()) {
    return {node, node_model, node_options, relaxation, bound};
  }
};

}  // namespace movarek::testing
