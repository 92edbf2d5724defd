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

// The least objective over the column box [lb, ub] alone: offset + the sum
// of min(c_j lb_j, c_j ub_j), rounded down; the bound of the zero dual,
// which no widening of rows weakens (a relaxation's dual that the widening
// costs more than it gains is beaten by it). -inf for a model with a
// quadratic part, for a cost on a side without a finite bound, or when lb
// or ub has not one entry per column.
double box_objective_bound(const Model& model, const std::vector<double>& lb,
                           const std::vector<double>& ub);

// The widened rows of the input model and one more row for the objective:
// c'x <= cutoff - offset, the cutoff +inf until set. For a linear objective
// that is the objective itself; a convex quadratic one, offset + c'x +
// x'Hx / 2 with x'Hx >= 0, lies above its linear part, so every point whose
// objective is at most the cutoff meets the row too (it is the tangent
// plane at the origin, the one point where the gradient, c, is exact).
// Propagating the row gives the column box in which a point of a node can
// still beat the incumbent.
struct ObjectiveCutoff {
  Model rows;  // the objective row is the last row

  ObjectiveCutoff(const Model& model, double tol);
  // Sets the objective row to c'x <= incumbent - offset, rounded up (+inf:
  // no cutoff).
  void set(double incumbent);
};

// A bound for a relaxation R whose own is -inf because a column without a
// finite bound keeps a reduced cost that rounding cannot fix in sign, or is
// taken over a wider box than the node's: R's dual y (and the point x, the
// linearisation point of a quadratic objective: R's primal, or any other)
// measured by repaired_dual_bound on node_model (the model R solved) with
// its rows widened and its column bounds replaced by the box that
// propagating `cutoff` (set to `incumbent`) implies within [lb, ub]. Every
// integer point of [lb, ub] that meets the widened rows of node_model and of
// the input model has an objective of at least min(returned value,
// incumbent). Returns `incumbent` when propagation proves that no such point
// beats a finite incumbent, and -inf when y has not one entry per row of
// node_model, when propagation proves the box empty without an incumbent,
// or when no bound can be certified. lb and ub hold one entry per column of
// the input model.
double boxed_dual_bound(const Model& node_model, const std::vector<double>& x,
                        const std::vector<double>& y, ObjectiveCutoff& cutoff,
                        std::vector<double> lb, std::vector<double> ub, double incumbent,
                        double tol);

// True when a relaxation that reported "INFEASIBLE" for node_model (the
// model it solved, its column bounds those of the node) is proven so for the
// widened rows: its dual ray certifies a positive Farkas margin there, or
// propagation of the widened rows proves the bounds infeasible. Only a
// proven answer may close a node or teach a conflict.
bool infeasibility_proven(const Model& node_model, const Result& relaxation, double tol);

// The same proof over the column box [lb, ub] (one entry per column of
// node_model) in place of node_model's own column bounds.
bool infeasibility_proven(const Model& node_model, const Result& relaxation, double tol,
                          const std::vector<double>& lb, const std::vector<double>& ub);

}  // namespace movarek
