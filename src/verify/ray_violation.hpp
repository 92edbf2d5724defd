// How far a certified Farkas ray puts every point off the rows, in the
// verifier's own measure of a row violation.
#pragma once

#include <vector>

#include "movarek/model.hpp"

namespace movarek {

// The least largest scaled row violation (distance to the missed bound over
// 1 + its magnitude, as Verifier::evaluate measures a row) that a ray with
// the certified Farkas margin `margin` (Verifier::infeasibility_bound of the
// ray) proves of every point within the column bounds: the margin over the
// sum of |ray_i| (1 + |b_i|), b_i the bound the sign of ray_i makes active
// (upper for a positive entry, lower for a negative one), rounded down. So a
// model is infeasible beyond a tolerance tol when this exceeds tol. Returns 0
// when the margin is not positive and finite, the ray's length is not the
// row count, or the ray rests on no finite bound.
double proven_row_violation(const Model& model, const std::vector<double>& ray, double margin);

}  // namespace movarek
