// The one sparse-matrix type: compressed rows, 64-bit indices, double values.
#pragma once

#include <cstdint>
#include <vector>

#include "movarek/export.hpp"

namespace movarek {

// One coefficient triplet handed to Sparse::build.
struct Entry {
  std::int64_t row = 0;
  std::int64_t col = 0;
  double value = 0.0;
};

// Compressed-row matrix. A default-constructed Sparse (0 x 0, no row_ptr
// element at all) stands for "no matrix"; a real matrix without rows still has
// row_ptr = [0]. Every matrix that leaves build() is canonical: row_ptr has
// rows + 1 non-decreasing offsets from 0, column indices strictly increase
// within a row and lie in [0, cols), and every value is finite and nonzero.
struct MOVAREK_API Sparse {
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  std::vector<std::int64_t> row_ptr;
  std::vector<std::int64_t> col_idx;
  std::vector<double> values;

  Sparse() = default;
  Sparse(const Sparse& other);
  Sparse(Sparse&& other) noexcept = default;
  Sparse& operator=(const Sparse& other) = default;
  Sparse& operator=(Sparse&& other) noexcept = default;
  ~Sparse();

  // Builds the canonical matrix from triplets (the caller's vector is not
  // touched). Duplicates are summed in no particular order, exact zeros
  // (also sums of zero) dropped. Throws "Negative matrix dimension" for a
  // negative size, "Invalid sparse entry" for the first out-of-range index or
  // non-finite value (checked before any sorting), and "Coefficient sum
  // overflow" when a summed duplicate is not finite.
  static Sparse build(std::int64_t rows, std::int64_t cols, std::vector<Entry> entries);

  // Counting transpose; values copied bit for bit, rows listed in increasing
  // column order. Trusts the invariants above.
  Sparse transpose() const;

  // y = this * x, each row accumulated left to right from 0.0 in storage
  // order. Throws "SpMV dimension mismatch" when x.size() != cols.
  std::vector<double> multiply(const std::vector<double>& x) const;
};

}  // namespace movarek
