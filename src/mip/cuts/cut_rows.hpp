// What the single-row cut families share: a read-only view of a matrix row
// and the signature set that keeps a family from adding a row twice.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "movarek/sparse.hpp"

namespace movarek {

// The opening of a single-row cut family's call: throws `point_message` when
// the point does not have one value per column (before anything else), then
// returns the number of rows to visit, 0 when limit < 1 or the model has no
// rows.
std::int64_t rows_to_visit(const std::vector<double>* point, std::size_t columns,
                           std::size_t rows, int limit, const char* point_message);

// Row i of a compressed-row matrix, in storage order.
struct RowView {
  const std::int64_t* cols = nullptr;
  const double* values = nullptr;
  std::int64_t length = 0;
};
inline RowView row_view(const Sparse& A, std::int64_t i) {
  const std::int64_t begin = A.row_ptr[i];
  return {A.col_idx.data() + begin, A.values.data() + begin, A.row_ptr[i + 1] - begin};
}

// A row signature: for each entry its column (as a double) and its
// coefficient, then the row's bound or bounds.
using Signature = std::vector<double>;

// The signature of a row's entries followed by `bounds`.
Signature row_signature(RowView row, std::initializer_list<double> bounds);
// The same for a row given as (column, value) terms.
Signature terms_signature(const std::vector<std::pair<std::int64_t, double>>& terms,
                          std::initializer_list<double> bounds);

// Signatures compared by value: equal when every element compares equal, so
// -0.0 and 0.0 are the same element (as in a lexicographically ordered set).
struct SignatureHash {
  std::size_t operator()(const Signature& s) const;
};
using SignatureSet = std::unordered_set<Signature, SignatureHash>;

}  // namespace movarek
