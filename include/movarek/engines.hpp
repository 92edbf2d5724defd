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

// Revised primal and dual simplex for linear programs. Not available in this
// build yet: returns "UNSUPPORTED" with a message saying so.
MOVAREK_API Result solve_simplex(const Model& model, const Options& options);

// Predictor-corrector barrier method for LPs and convex QPs. Not available in
// this build yet: returns "UNSUPPORTED" with a message saying so.
MOVAREK_API Result solve_barrier(const Model& model, const Options& options);

}  // namespace movarek
