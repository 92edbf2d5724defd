// Feasibility polishing of the PDHG driver: a primal and a dual feasibility
// sub-solve that turn a nearly converged LP candidate into an answer.
#pragma once

#include <vector>

#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"
#include "solver/pdhg_driver.hpp"

namespace movarek {

// Adds the child's preprocess, transfer set-up, iteration and verification
// seconds, iterations, restarts, rejected steps and weight updates to the
// parent's, and its iterations also to parent.polishing_iterations.
void merge_polish_statistics(Result& parent, const Result& child);

// One polishing step of the loop pass whose chosen candidate is (x, y) in
// the original space with the given relative gap. Moves the next-polish
// count to twice the current iteration count, then, when the budget
// min((iteration_limit - it) / 2, it / 8) is positive, the gap at most 0.01,
// no stop is requested and time remains: solves the model with a zero
// objective from x, and when that meets tol in primal residual, the dual
// feasibility model from y. The pair replaces the best point of state.R when
// its full measure on `model` is finite and better; returns true (status
// "OPTIMAL") when that measure meets tol. Errors of the sub-solves propagate.
bool polish_candidate(const Model& model, const Options& options, PdhgState& state,
                      const std::vector<double>& x, const std::vector<double>& y,
                      double relative_gap);

}  // namespace movarek
