// Entry checks of every solve.
#pragma once

#include "movarek/export.hpp"
#include "movarek/options.hpp"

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

}  // namespace movarek
