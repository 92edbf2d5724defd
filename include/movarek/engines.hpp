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
// every options.checkpoint_nodes iterations and at the end. With
// options.verbose, a line "simplex_iter=<iterations> phase=<phase>" goes to
// standard error every 100 iterations, starting before the first pivot.
MOVAREK_API Result solve_simplex(const Model& model, const Options& options);

// Predictor-corrector barrier (interior-point) method for LPs and convex QPs,
// on the presolved model rewritten as E x = e, G x + s = g, s >= 0, with one
// sparse LU factorisation of the augmented Newton matrix per iteration.
// Column kinds are ignored (an integer model is solved as its relaxation).
// Every iterate is mapped back and checked with the verifier on `model`; the
// best one is kept in primal, dual and accuracy whatever the status. Ends
// "OPTIMAL" (a candidate within options.tol), "ITERATION_LIMIT",
// "TIME_LIMIT", "INTERRUPTED", "NUMERICAL_ERROR" (an error inside an
// iteration, its text as message), presolve's own verdict with its ray, or
// "UNSUPPORTED" (a GPU device without a GPU backend, "Barrier prototype
// dimension guard (16384)" for more than 16384 prepared rows or columns,
// "Barrier estimated Newton fill exceeds prototype guard"); never
// "INFEASIBLE" or "UNBOUNDED" of its own. Writes the checkpoint
// "pelmorix-barrier-1" to options.checkpoint_out at every iteration count
// divisible by options.checkpoint_nodes (an interval below 1 counts as 1)
// and when it ends, and resumes from options.resume. Throws for a checkpoint
// that cannot be read or does not fit (wrong schema, model, configuration,
// lengths, non-finite or non-positive values, a candidate that cannot be
// measured), for a warm-start primal shorter than the model's columns, and
// when the final checkpoint cannot be written. A factorisation that is large
// by the Newton matrix's analysed pattern runs on a worker thread, so that a
// stop or the time limit ends the solve during it (the worker then finishes
// in the background); such large factorisations of solves running at the
// same time in one process, a stopped one included, take turns. The wait
// for a turn counts against options.time_limit and ends at a stop, with
// "TIME_LIMIT" or "INTERRUPTED" and the message "Stopped while waiting for
// another barrier Newton factorization to finish". Smaller factorisations
// run on the calling thread and never wait.
MOVAREK_API Result solve_barrier(const Model& model, const Options& options);

}  // namespace movarek
