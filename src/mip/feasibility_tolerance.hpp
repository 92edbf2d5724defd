// The proofs of the search and the feasibility tolerance of its incumbents.
//
// An incumbent is accepted when every row holds within tol (1 + |bound|).
// Proofs in exact arithmetic about the stored rows would be too strong for
// that: a row with a coefficient such as 0.9, which has no exact double,
// can leave a model without a single exactly feasible integer point while
// its published optimum meets every row within 1e-15. So the search proves
// infeasibility and bounds for the rows widened by the tolerance: no integer
// point within the column bounds that meets every row within the tolerance
// is ever cut off, and an exactly feasible one never is either.
#pragma once

#include "movarek/model.hpp"
#include "movarek/result.hpp"

namespace movarek {

// How far a finite row bound b is moved outward: 2 tol (1 + |b|), twice the
// incumbent test's allowance so that the rounding of an activity in double
// is covered too; rounded up. 0 for an infinite bound.
double row_widening(double bound, double tol);

// Moves every finite row bound of the model outward by row_widening.
void widen_rows(Model& model, double tol);

// A copy of the model with its rows widened.
Model widened_rows(const Model& model, double tol);

// R's certified dual bound turned into a bound for node_model (the model R
// was solved on) with its rows widened: the bound minus, for every row, |y_i|
// times the widening of the bound that the sign of y_i makes active, rounded
// down. -inf when R's bound is not finite or R's dual has not one entry per
// row.
double widened_dual_bound(const Model& node_model, const Result& relaxation, double tol);

// True when a relaxation that reported "INFEASIBLE" for node_model (the
// model it solved, its column bounds those of the node) is proven so for the
// widened rows: its dual ray certifies a positive Farkas margin there, or
// propagation of the widened rows proves the bounds infeasible. Only a
// proven answer may close a node or teach a conflict.
bool infeasibility_proven(const Model& node_model, const Result& relaxation, double tol);

}  // namespace movarek
