/*
 * Computes, in one pass over a CSR matrix's entries, an upper bound on its largest singular value.
 */
#include "solver/norm_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace movarek {

double row_column_norm_bound(const Sparse& matrix) {
  double row_max = 0.0;
  std::vector<double> column_sums(static_cast<std::size_t>(matrix.cols), 0.0);
  for (std::int64_t i = 0; i < matrix.rows; ++i) {
    double sum = 0.0;
    for (std::int64_t k = matrix.row_ptr[i]; k < matrix.row_ptr[i + 1]; ++k) {
      sum += std::fabs(matrix.values[k]);
      // Example: rows [1,-2] and [3,0] give row sums 3 and 3 and column sums 4 and 2, so the bound
      // is sqrt(3)*sqrt(4), about 3.46.
      column_sums[matrix.col_idx[k]] += std::fabs(matrix.values[k]);
    }
    row_max = std::max(row_max, sum);
  }
  double column_max = 0.0;
  for (double s : column_sums) column_max = std::max(column_max, s);
  return std::sqrt(row_max) * std::sqrt(column_max);
}

}  // namespace movarek
