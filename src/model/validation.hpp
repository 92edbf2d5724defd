// The checks of Model::validate without the convexity proof.
#pragma once

#include "movarek/model.hpp"

namespace movarek {

// Dimensions, storage, finiteness, bounds, names and the exact symmetry of
// Q, in the order and with the messages of Model::validate. For models
// derived from one whose convexity is already proven (the presolved and
// scaled model is a congruence of a principal part of the input Hessian), so
// the proof is not repeated on rounded data.
void validate_structure(const Model& model);

}  // namespace movarek
