// The checks of Model::validate without the convexity proof.
#pragma once

#include "movarek/model.hpp"

namespace movarek {

// Dimensions, storage, finiteness, bounds, names and the exact symmetry of
// Q, in the order and with the messages of Model::validate. For models
// derived from one whose convexity is already proven (the presolved and
// scaled model is a congruence of a principal part of the input Hessian), so
// the proof is not repeated on rounded data.
// names_distinct: the caller has seen every name nonempty and distinct
// within its list (a reader that looked each one up as it came), so the
// name checks, which could not fail, are left out.
void validate_structure(const Model& model, bool names_distinct = false);

// Model::validate for a model whose names are known nonempty and distinct.
void validate_named_model(const Model& model);

}  // namespace movarek
