// Cheap bounds on the operator norm of a constraint matrix.
#pragma once

#include "movarek/sparse.hpp"

namespace movarek {

// sqrt(largest absolute row sum) * sqrt(largest absolute column sum), each
// sum accumulated in storage order from 0; 0 for a matrix without entries.
// Bounds the largest singular value from above; the PDHG step sizes rest on it.
double row_column_norm_bound(const Sparse& matrix);

}  // namespace movarek
