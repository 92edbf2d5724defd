// Entry checks of every solve.
#pragma once

#include "movarek/export.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"

namespace movarek {

// Checks the numeric ranges, the word lists and the GPU-only combinations of
// options, in that order, and throws std::runtime_error with the message of
// the first rule broken:
//   "Invalid solver options" (any numeric setting out of range; NaN fails),
//   "Unknown device", "Unknown method: use pdhg, halpern, rhpdhg or r2hpdhg",
//   "Unknown primal weight controller", "Unknown primal heuristic",
//   "Unknown scaling: use ruiz or combined", "Unknown node selection policy",
//   "Unknown branching: use fractional or reliability",
//   "GPU indices must be auto, 32 or 64",
//   "CUDA graphs and mixed matrix precision require a CUDA backend",
//   "Fixed Halpern operators require FP64 matrices",
//   "Matrix precision must be fp64 or mixed".
// Words compare exactly (letter case counts). Reads the record only.
MOVAREK_API void validate_options(const Options& options);

// True exactly when options.method is "halpern", "rhpdhg" or "r2hpdhg".
MOVAREK_API bool is_halpern_method(const Options& options);

// The single entry for solving. Validates the model and the options, refuses
// what this build cannot serve (GPU-only features throw; device "hip" or
// "cuda" and a concave diagonal without Q return "UNSUPPORTED"), checks the
// warm-start vectors, then hands integer models to solve_mip and continuous
// ones to solve_continuous. total_seconds is the wall time of this call.
// Model, option and warm-start errors and engine errors are thrown.
MOVAREK_API Result solve(const Model& model, const Options& options);

// Continuous (LP or convex QP) solve with the method of options.method:
// "auto" asks the advisor (or follows the schema of a checkpoint to resume)
// and falls back to PDHG for the rest of the time when an advised simplex or
// barrier run fails (an interrupt or stop token raised before that recovery
// starts ends the road "INTERRUPTED" with the failed run's vectors; an error
// of the recovery itself leaves the failed run's answer, the error named in
// its reason);
// "concurrent", "barrier", "simplex" and "dual-simplex" go to their engines;
// every other method runs the PDHG driver. Every answer is measured on
// `model` itself. Does not validate the model or the options.
MOVAREK_API Result solve_continuous(const Model& model, const Options& options);

// Races the engines "pdhg", "barrier" and (without a quadratic part)
// "simplex", cut to max(threads, 1) of them, each solve_continuous on a
// thread of its own with its share of the threads and one local stop token.
// The first "OPTIMAL" answer whose vectors pass verify at options.tol, or
// the first "INFEASIBLE" one whose ray has a positive certified margin,
// wins and stops the others. Otherwise the answer with the smallest
// reported KKT error is returned; a claimed optimum that fails verification
// comes back as "NUMERICAL_ERROR" with the verifier's accuracy and ranks
// below every other answer, and "UNSUPPORTED" never displaces the initial
// "UNKNOWN" placeholder. The caller's stop token and the interrupt flag
// reach the engines through the local token. With checkpoint_out the
// portfolio checkpoint (schema "pelmorix-portfolio-1") names one child
// checkpoint per engine beside it; resume reads it back. Checkpoint errors
// (including "Portfolio checkpoint engine/thread configuration mismatch",
// "Portfolio checkpoint child dimensions" and "Portfolio checkpoint child
// state missing") are thrown before any engine starts; an engine's standard
// exception becomes its "NUMERICAL_ERROR" result; a failed thread start or
// another exception stops and joins every engine before it leaves. The
// reason and message name the chosen engine and the engine count, and
// total_seconds is the whole race.
MOVAREK_API Result solve_portfolio(const Model& model, const Options& options);

}  // namespace movarek
