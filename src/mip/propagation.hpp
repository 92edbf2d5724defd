// Activity-based bound tightening of a node's column bounds over the rows of
// the model.
#pragma once

#include <cstdint>
#include <vector>

#include "movarek/model.hpp"

namespace movarek {

// Tightens lb and ub (one entry per column of `model`, which must be valid)
// from the activity ranges of the rows, in at most 5 passes over the rows;
// adds 1 to `tightened` per changed bound. Sums, products and quotients are
// formed in 80-bit extended precision and stepped one value outward, and a
// continuous column's new bound is stepped one double further, so no point
// of the node that satisfies the rows is cut off; integer and binary columns
// get the ceiling or floor of their candidate when its magnitude is below
// 2^52. Returns false when the node is proven infeasible: a row whose
// activity range misses its bounds (an empty row whose bounds exclude 0
// included) or a column whose bounds cross; the bounds may then be partly
// tightened. A model without rows returns true at once. Infinite bounds take
// part as they are; a side whose other activity is unbounded yields nothing.
// Throws "Node bounds dimension mismatch" when lb or ub does not have one
// entry per column (nothing is changed then).
bool propagate_row_bounds(const Model& model, std::vector<double>& lb, std::vector<double>& ub,
                          std::int64_t& tightened);

// The same passes visiting every row in every pass: the plain form that the
// skipping of unchanged rows must match bit for bit (checks, measurements).
bool propagate_row_bounds_every_row(const Model& model, std::vector<double>& lb,
                                    std::vector<double>& ub, std::int64_t& tightened);

}  // namespace movarek
