// Groups of columns joined by shared rows or quadratic entries: a
// disjoint-set forest with path halving, for the statistics of the analysis
// report and the explain document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "movarek/sparse.hpp"

namespace movarek {

class ColumnGroups {
 public:
  // n columns, each its own group.
  explicit ColumnGroups(std::size_t n) : parent_(n) {
    std::iota(parent_.begin(), parent_.end(), std::size_t{0});
  }
  // The root of x's group; every visited column is relinked to its grandparent.
  std::size_t find(std::size_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  // Joins the two groups; b's root becomes a child of a's root.
  void attach(std::size_t a, std::size_t b) {
    const std::size_t root_a = find(a);
    const std::size_t root_b = find(b);
    if (root_a != root_b) parent_[root_b] = root_a;
  }
  // The number of groups: columns that are their own parent.
  std::int64_t roots() const {
    std::int64_t count = 0;
    for (std::size_t j = 0; j < parent_.size(); ++j) count += parent_[j] == j ? 1 : 0;
    return count;
  }

 private:
  std::vector<std::size_t> parent_;
};

// Joins, row by row, the column of each row's first stored entry with the
// column of every later entry of that row.
inline void attach_rows(ColumnGroups& groups, const Sparse& matrix) {
  for (std::int64_t i = 0; i < matrix.rows; ++i) {
    const std::int64_t begin = matrix.row_ptr[i];
    for (std::int64_t k = begin + 1; k < matrix.row_ptr[i + 1]; ++k)
      groups.attach(static_cast<std::size_t>(matrix.col_idx[begin]),
                    static_cast<std::size_t>(matrix.col_idx[k]));
  }
}

}  // namespace movarek
