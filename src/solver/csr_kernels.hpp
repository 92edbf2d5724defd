// Row-gather products over a compressed-row matrix with the narrowest column
// index type that holds its column count. Each row is summed from 0.0 in
// storage order, x[col] * value, exactly as Sparse::multiply does, so the
// results agree with it bit for bit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "movarek/sparse.hpp"

namespace movarek {

struct GatherMatrix {
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  bool narrow = true;  // column indices held in narrow_cols, else in wide_cols
  std::vector<std::int64_t> row_ptr;
  std::vector<std::int32_t> narrow_cols;
  std::vector<std::int64_t> wide_cols;
  std::vector<double> values;

  template <class Index>
  const Index* cols_as() const {
    if constexpr (sizeof(Index) == sizeof(std::int32_t)) {
      return narrow_cols.data();
    } else {
      return wide_cols.data();
    }
  }
};

// Copies a canonical matrix; narrow indices when the column count fits them
// (or when `narrow` is false, never).
inline GatherMatrix gather_matrix(const Sparse& matrix, bool narrow) {
  GatherMatrix out;
  out.rows = matrix.rows;
  out.cols = matrix.cols;
  out.narrow = narrow;
  out.row_ptr = matrix.row_ptr;
  if (out.row_ptr.empty()) out.row_ptr.assign(1, 0);
  if (narrow) {
    out.narrow_cols.assign(matrix.col_idx.begin(), matrix.col_idx.end());
  } else {
    out.wide_cols = matrix.col_idx;
  }
  out.values = matrix.values;
  return out;
}

inline bool fits_narrow(std::int64_t count) {
  return count <= std::numeric_limits<std::int32_t>::max();
}

// std::min(a, b) and std::max(a, b), bit for bit (NaN and signed zeros
// included), without a branch: the compiler otherwise branches on the data,
// and the bound tests of a step are data-dependent enough to mispredict.
inline double min_of(double a, double b) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(b), _mm_set_sd(a)));  // b < a ? b : a
#else
  return std::min(a, b);
#endif
}

inline double max_of(double a, double b) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(b), _mm_set_sd(a)));  // b > a ? b : a
#else
  return std::max(a, b);
#endif
}

// One row of the product: sum over the row's entries of x[col] * value.
template <class Index>
inline double row_gather(const std::int64_t* row_ptr, const Index* cols, const double* values,
                         const double* x, std::int64_t row) {
  double sum = 0.0;
  const std::int64_t end = row_ptr[row + 1];
  for (std::int64_t k = row_ptr[row]; k < end; ++k) sum += x[cols[k]] * values[k];
  return sum;
}

// out = matrix * x; out must hold matrix.rows entries, x matrix.cols.
template <class Index>
inline void gather_product(const GatherMatrix& matrix, const double* x, double* out) {
  const std::int64_t* row_ptr = matrix.row_ptr.data();
  const Index* cols = matrix.cols_as<Index>();
  const double* values = matrix.values.data();
  for (std::int64_t i = 0; i < matrix.rows; ++i) out[i] = row_gather(row_ptr, cols, values, x, i);
}

inline void gather_product(const GatherMatrix& matrix, const double* x, double* out) {
  if (matrix.narrow) {
    gather_product<std::int32_t>(matrix, x, out);
  } else {
    gather_product<std::int64_t>(matrix, x, out);
  }
}

}  // namespace movarek
