// The problem class the documents name.
#pragma once

#include <string>

#include "movarek/model.hpp"

namespace movarek {

// "MIQP" with integer columns and a quadratic part, "MILP" with integer
// columns only, "QP" with a quadratic part only, else "LP".
inline std::string problem_class(const Model& model) {
  const bool mip = model.is_mip();
  const bool qp = model.is_qp();
  if (mip) return qp ? "MIQP" : "MILP";
  return qp ? "QP" : "LP";
}

}  // namespace movarek
