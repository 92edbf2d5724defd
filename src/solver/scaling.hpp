// Row and column scaling of a freshly prepared model. Every applied factor is
// multiplied into Prepared::row_scale / column_scale, the objective divisor
// into Prepared::objective_scale, so restore_x / restore_y undo it.
#pragma once

#include <functional>
#include <vector>

#include "movarek/presolve.hpp"

namespace movarek {

// Applies one row factor per prepared row and one column factor per prepared
// column. A row whose scaling would overflow or flush a finite value to zero
// is left untouched; such a column factor becomes 1; one unacceptable
// quadratic product cancels every column factor of the call.
void apply_scaling(Prepared& prepared, const std::vector<double>& row_factors,
                   const std::vector<double>& column_factors);

// One sum-norm equilibration pass, rows and columns together.
void equilibrate(Prepared& prepared);

// One geometric-mean pass, rows first, then columns.
void geometric_scaling(Prepared& prepared);

// One max-norm Ruiz pass, rows first, then columns.
void ruiz_pass(Prepared& prepared);

// Divides the objective (c, d, Q, offset) by its largest magnitude.
void scale_objective(Prepared& prepared);

// The whole sequence chosen by options.scaling and options.scaling_passes.
// `stopped` is asked before every Ruiz pass; returns false when it stopped.
bool scale_prepared(Prepared& prepared, const Options& options,
                    const std::function<bool()>& stopped);

}  // namespace movarek
