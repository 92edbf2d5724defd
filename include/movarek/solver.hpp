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
// barrier run fails; "concurrent", "barrier", "simplex" and "dual-simplex" go
// to their engines; every other method runs the PDHG driver. Every answer is
// measured on `model` itself. Does not validate the model or the options.
MOVAREK_API Result solve_continuous(const Model& model, const Options& options);

// Runs several engines on threads and keeps the first verified answer.
MOVAREK_API Result solve_portfolio(const Model& model, const Options& options);

}  // namespace movarek
