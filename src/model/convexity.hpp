// Proof that the quadratic objective of a validated model is convex.
#pragma once

#include "movarek/model.hpp"

namespace movarek {

// Proves that the Hessian diag(d) + Q of the stored minimisation form is
// positive semidefinite by a cascade from cheap to exact: diagonal dominance,
// dense elimination (n <= 256), sparse LDL' with AMD ordering, then an exact
// sparse elimination under a fill guard. No tolerance is used anywhere.
// Expects the checks before it to have passed (shape, offsets, symmetry).
// Throws the first failing message (several begin "UNSUPPORTED: ").
void check_convexity(const Model& model);

}  // namespace movarek
