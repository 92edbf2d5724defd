// Auxiliary models of PDHG feasibility polishing.
#pragma once

#include "movarek/export.hpp"
#include "movarek/model.hpp"

namespace movarek {

// The linear program whose feasible points are the dual vectors y of a
// linear `model` (m rows, n columns) that meet its sign conditions: one
// variable "y<i>" per row i, one row "stationarity<j>" per column j with
// coefficients A', zero objective, named model.name + "_dual_feasibility".
// Variable i is >= 0 when row i has only a finite upper bound, <= 0 with only
// a finite lower bound, free with both and fixed at 0 with neither. Row j
// asks (A'y)_j >= -c_j when column j has only a finite lower bound, <= -c_j
// with only a finite upper bound, = -c_j when free, nothing with both (c in
// the stored form). Throws "Dual feasibility polishing requires an LP" when
// model.is_qp(); the result is validated and its errors propagate.
MOVAREK_API Model dual_feasibility_model(const Model& model);

}  // namespace movarek
