// The simplex and barrier engines.
#pragma once

#include <cstdint>

#include "movarek/export.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"

namespace movarek {

// Largest number of transformed (one-sided inequality) rows that the simplex
// standard form accepts: 4096. The advisor's compact-LP test uses the same
// limit, so it never sends a model to the simplex engine that it would refuse.
MOVAREK_API std::int64_t simplex_row_limit();

// Revised primal and dual simplex for linear programs: presolves `model`,
// solves the presolved model on its standard form (the dual simplex from a
// fitting, dual-feasible warm basis; the two-phase primal simplex otherwise)
// and returns the answer mapped back to `model` and verified there: an
// "OPTIMAL" whose KKT error on `model` exceeds options.tol becomes
// "NUMERICAL_ERROR", an "INFEASIBLE" keeps only a Farkas ray (dual_ray, over
// the rows of `model`) that the verifier certifies, else "UNKNOWN". The
// basis and basis_fingerprint describe the standard form of the presolved
// model, as a later warm start rebuilds it. A quadratic model, a GPU device
// or a form over simplex_row_limit() rows give "UNSUPPORTED"; an improving
// ray gives "UNKNOWN" (never "UNBOUNDED"). Presolve errors, errors reading
// options.resume (a "pelmorix-simplex-1" checkpoint) and a resumed basis that
// cannot be factorised are thrown; checkpoints go to options.checkpoint_out
// every options.checkpoint_nodes iterations and at the end.
MOVAREK_API Result solve_simplex(const Model& model, const Options& options);

// Predictor-corrector barrier method for LPs and convex QPs. Not available in
// this build yet: returns "UNSUPPORTED" with a message saying so.
MOVAREK_API Result solve_barrier(const Model& model, const Options& options);

}  // namespace movarek
