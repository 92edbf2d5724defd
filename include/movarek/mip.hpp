// Mixed-integer search.
#pragma once

#include "movarek/export.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"

namespace movarek {

// Branch-and-bound / branch-and-cut for models with at least one integer
// column. Not available in this build yet: returns "UNSUPPORTED" with a
// message saying so, never a rounded relaxation.
MOVAREK_API Result solve_mip(const Model& model, const Options& options);

}  // namespace movarek
