// A certified lower bound from a relaxation's dual point when a column
// without a finite bound keeps it from the verifier's.
//
// The verifier bounds the Lagrangian with every reduced cost enclosed in an
// interval that widens by a rounding step at each term, so a column whose
// reduced cost is zero (a basic column strictly inside its bounds) gets an
// enclosure around zero; on a side without a finite bound that makes the
// whole bound -inf. Rounding cannot prove such a reduced cost zero, but a
// nearby dual point can be proven to make it exactly zero: the duals of a
// few rows (and, for a quadratic objective, the linearisation point on a
// few columns) are moved by a correction that solves a small square system
// exactly. Its solution is not computed; an approximate inverse whose
// residual is bounded rigorously proves that it exists and bounds its size,
// and the Lagrangian is bounded over every correction of that size.
#pragma once

#include <vector>

#include "movarek/model.hpp"

namespace movarek {

// A lower bound, rounded outward, of the objective of `model` over the
// points within its column bounds that meet its rows, from the dual point y
// (one entry per row; y_i > 0 uses the row's upper bound, y_i < 0 its lower
// one) and, for a model with a quadratic part, the linearisation point x
// (one entry per column; the bound relies on the convexity of the
// objective). Equal to the verifier's outward dual bound, or above it: when
// that is -inf only because columns without a finite bound on some side
// have a reduced-cost enclosure of the wrong sign, their reduced costs are
// made exactly zero by a correction of y on rows that contain them (a row
// with both bounds finite, or one whose dual keeps its sign under the
// correction) and of x on columns that the quadratic part couples to them,
// and the bound holds for every correction within the proven size. Returns
// -inf when no such correction is proven (more than 64 such columns, a
// singular or ill-conditioned system, a row dual whose sign the correction
// could flip), when a term cannot be bounded otherwise, when the repair
// would take more work than 16 passes over the model's stored entries (at
// least 2^20 multiply-adds), on a model whose A or Q names a (row, column)
// pair twice or a column out of range, or on input of the wrong length or
// with a non-finite entry.
double repaired_dual_bound(const Model& model, const std::vector<double>& x,
                           const std::vector<double>& y);

}  // namespace movarek
