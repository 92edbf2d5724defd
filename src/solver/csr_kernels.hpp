// Row-gather products over a compressed-row matrix whose offsets and column
// indices are 32-bit when the sizes allow it (less memory traffic per entry). Each row is summed from 0.0 in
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
  bool narrow = true;  // offsets and columns in the narrow_ vectors, else in the wide_ ones
  std::vector<std::int32_t> narrow_ptr, narrow_cols;
  std::vector<std::int64_t> wide_ptr, wide_cols;
  std::vector<double> values;

  template <class Index>
  const Index* ptr_as() const {
    if constexpr (sizeof(Index) == sizeof(std::int32_t)) {
      return narrow_ptr.data();
    } else {
      return wide_ptr.data();
    }
  }
  template <class Index>
  const Index* cols_as() const {
    if constexpr (sizeof(Index) == sizeof(std::int32_t)) {
      return narrow_cols.data();
    } else {
      return wide_cols.data();
    }
  }
};

inline bool fits_narrow(std::int64_t count) {
  return count <= std::numeric_limits<std::int32_t>::max();
}

// True when a matrix of this shape can use 32-bit offsets and columns.
inline bool narrow_fits(const Sparse& matrix) {
  return fits_narrow(matrix.rows) && fits_narrow(matrix.cols) &&
         fits_narrow(static_cast<std::int64_t>(matrix.values.size()));
}

// Copies a canonical matrix, with 32-bit offsets and columns when `narrow`
// (the caller checks narrow_fits), else 64-bit ones.
inline GatherMatrix gather_matrix(const Sparse& matrix, bool narrow) {
  GatherMatrix out;
  out.rows = matrix.rows;
  out.cols = matrix.cols;
  out.narrow = narrow;
  std::vector<std::int64_t> offsets = matrix.row_ptr;
  if (offsets.empty()) offsets.assign(1, 0);
  if (narrow) {
    out.narrow_ptr.assign(offsets.begin(), offsets.end());
    out.narrow_cols.assign(matrix.col_idx.begin(), matrix.col_idx.end());
  } else {
    out.wide_ptr = std::move(offsets);
    out.wide_cols = matrix.col_idx;
  }
  out.values = matrix.values;
  return out;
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
inline double row_gather(const Index* row_ptr, const Index* cols, const double* values,
                         const double* x, std::int64_t row) {
  double sum = 0.0;
  const Index end = row_ptr[row + 1];
  for (Index k = row_ptr[row]; k < end; ++k) sum += x[cols[k]] * values[k];
  return sum;
}

// out = matrix * x; out must hold matrix.rows entries, x matrix.cols.
template <class Index>
inline void gather_product(const GatherMatrix& matrix, const double* x, double* out) {
  const Index* row_ptr = matrix.ptr_as<Index>();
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
