// The incumbent of a branch-and-cut search: every candidate is verified on
// the input model before it replaces the best answer so far.
#pragma once

#include <vector>

#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"
#include "movarek/verify.hpp"

namespace movarek {

// What accept_incumbent works on. `verifier` is a Verifier of `model`, kept
// for the whole search so that a candidate costs no set-up.
struct IncumbentContext {
  const Model& model;    // the input model of the search
  const Options& options;
  double& incumbent;     // objective of the incumbent, +inf while there is none
  Result& result;        // holds the incumbent's primal, dual and accuracy
  Verifier& verifier;
};

// Offers a candidate (one value per column of the model; callers pass a
// copy, which is changed): every non-continuous entry is rounded to the
// nearest integer (halves away from zero), the dual is cut or padded with
// zeros to one entry per row, and the pair is measured on the model. It
// becomes the incumbent (incumbent value, result primal, dual and accuracy;
// not the status) when the measurement is finite, its primal residual is at
// most options.tol, its integrality violation at most options.integer_tol,
// and its objective strictly below the incumbent. Returns whether it did.
// A candidate of another length, or one whose objective cannot come below
// the incumbent even allowing for the verifier's rounding, is refused
// without the full measurement; the decision is the same either way.
bool accept_incumbent(IncumbentContext& context, std::vector<double> candidate,
                      const std::vector<double>& dual);

// True when the objective the verifier would compute for x (one finite value
// per column) is certainly at least `incumbent`: the objective is summed in
// extended precision and the rounding of any double evaluation is allowed
// for with a wide margin. False whenever that is not certain (non-finite
// values, wrong length, an infinite incumbent).
bool objective_not_below(const Model& model, const std::vector<double>& x, double incumbent);

// Adds the sub-solve's iterations, restarts, rejected steps, weight updates,
// polishing iterations and attempts and its four time fields (preprocess,
// transfer and set-up, iteration, verification) into `into`; nothing else.
void accumulate_statistics(Result& into, const Result& sub);

}  // namespace movarek
