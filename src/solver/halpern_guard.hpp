// The Halpern variants run only on continuous LPs with fixed steps; solve and
// solve_continuous (for its direct callers) both refuse anything else.
#pragma once

#include <stdexcept>

#include "movarek/model.hpp"
#include "movarek/solver.hpp"

namespace movarek {

inline void refuse_unfit_halpern(const Model& model, const Options& options) {
  if (is_halpern_method(options) && (options.adaptive || model.is_qp() || model.is_mip()))
    throw std::runtime_error("Experimental Halpern supports continuous LP with --no-adaptive");
}

}  // namespace movarek
