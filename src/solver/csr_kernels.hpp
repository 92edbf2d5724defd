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

// The transpose of a canonical matrix in gather form, counted straight into
// its arrays: the same entries in the same order as
// gather_matrix(matrix.transpose(), narrow), without the intermediate copy.
template <class Index>
void transpose_into(const Sparse& matrix, std::vector<Index>& ptr, std::vector<Index>& cols,
                    std::vector<double>& values) {
  ptr.assign(static_cast<std::size_t>(matrix.cols) + 1, 0);
  for (const std::int64_t col : matrix.col_idx) ++ptr[col + 1];
  for (std::int64_t j = 0; j < matrix.cols; ++j) ptr[j + 1] += ptr[j];
  cols.resize(matrix.values.size());
  values.resize(matrix.values.size());
  std::vector<Index> next(ptr.begin(), ptr.end() - 1);
  for (std::int64_t i = 0; i < matrix.rows; ++i)
    for (std::int64_t k = matrix.row_ptr[i]; k < matrix.row_ptr[i + 1]; ++k) {
      const Index at = next[matrix.col_idx[k]]++;
      cols[at] = static_cast<Index>(i);
      values[at] = matrix.values[k];
    }
}

inline GatherMatrix gather_transpose(const Sparse& matrix, bool narrow) {
  GatherMatrix out;
  out.rows = matrix.cols;
  out.cols = matrix.rows;
  out.narrow = narrow;
  if (narrow)
    transpose_into(matrix, out.narrow_ptr, out.narrow_cols, out.values);
  else
    transpose_into(matrix, out.wide_ptr, out.wide_cols, out.values);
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

// Two doubles processed side by side (one SSE2 register where available).
// Every operation is the IEEE operation of each lane, exactly as on a single
// double, so element-wise work done two entries at a time gives the same bits;
// min_of and max_of keep the operand order and NaN and signed-zero behaviour
// of the scalar versions above, lane by lane.
struct Lanes2 {
#if defined(__SSE2__)
  __m128d v;
#else
  double lo, hi;
#endif
};

#if defined(__SSE2__)
inline Lanes2 load2(const double* p) { return {_mm_loadu_pd(p)}; }
inline void store2(double* p, Lanes2 a) { _mm_storeu_pd(p, a.v); }
inline Lanes2 splat2(double a) { return {_mm_set1_pd(a)}; }
inline Lanes2 pack2(double lo, double hi) { return {_mm_set_pd(hi, lo)}; }
inline double lane_lo(Lanes2 a) { return _mm_cvtsd_f64(a.v); }
inline double lane_hi(Lanes2 a) { return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v)); }
inline Lanes2 operator+(Lanes2 a, Lanes2 b) { return {_mm_add_pd(a.v, b.v)}; }
inline Lanes2 operator-(Lanes2 a, Lanes2 b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Lanes2 operator*(Lanes2 a, Lanes2 b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Lanes2 operator/(Lanes2 a, Lanes2 b) { return {_mm_div_pd(a.v, b.v)}; }
// (a.lo, b.lo) and (a.hi, b.hi).
inline Lanes2 low_lanes(Lanes2 a, Lanes2 b) { return {_mm_unpacklo_pd(a.v, b.v)}; }
inline Lanes2 high_lanes(Lanes2 a, Lanes2 b) { return {_mm_unpackhi_pd(a.v, b.v)}; }
inline Lanes2 min_of(Lanes2 a, Lanes2 b) { return {_mm_min_pd(b.v, a.v)}; }  // b < a ? b : a
inline Lanes2 max_of(Lanes2 a, Lanes2 b) { return {_mm_max_pd(b.v, a.v)}; }  // b > a ? b : a
#else
inline Lanes2 load2(const double* p) { return {p[0], p[1]}; }
inline void store2(double* p, Lanes2 a) {
  p[0] = a.lo;
  p[1] = a.hi;
}
inline Lanes2 splat2(double a) { return {a, a}; }
inline Lanes2 pack2(double lo, double hi) { return {lo, hi}; }
inline double lane_lo(Lanes2 a) { return a.lo; }
inline double lane_hi(Lanes2 a) { return a.hi; }
inline Lanes2 operator+(Lanes2 a, Lanes2 b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline Lanes2 operator-(Lanes2 a, Lanes2 b) { return {a.lo - b.lo, a.hi - b.hi}; }
inline Lanes2 operator*(Lanes2 a, Lanes2 b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Lanes2 operator/(Lanes2 a, Lanes2 b) { return {a.lo / b.lo, a.hi / b.hi}; }
inline Lanes2 low_lanes(Lanes2 a, Lanes2 b) { return {a.lo, b.lo}; }
inline Lanes2 high_lanes(Lanes2 a, Lanes2 b) { return {a.hi, b.hi}; }
inline Lanes2 min_of(Lanes2 a, Lanes2 b) { return {min_of(a.lo, b.lo), min_of(a.hi, b.hi)}; }
inline Lanes2 max_of(Lanes2 a, Lanes2 b) { return {max_of(a.lo, b.lo), max_of(a.hi, b.hi)}; }
#endif

// The same interface on a single double, so that one body of element-wise
// code serves both widths.
inline double load1(const double* p) { return *p; }
inline void store1(double* p, double a) { *p = a; }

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
