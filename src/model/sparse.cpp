#include "movarek/sparse.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace movarek {

namespace {
constexpr double kMaxFinite = std::numeric_limits<double>::max();
}

Sparse::Sparse(const Sparse& other) = default;
Sparse::~Sparse() = default;

Sparse Sparse::build(std::int64_t rows, std::int64_t cols, std::vector<Entry> entries) {
  if (rows < 0 || cols < 0) throw std::runtime_error("Negative matrix dimension");
  for (const Entry& e : entries) {
    // NaN fails the comparison, infinities exceed the largest finite value.
    if (e.row < 0 || e.row >= rows || e.col < 0 || e.col >= cols ||
        !(std::fabs(e.value) <= kMaxFinite))
      throw std::runtime_error("Invalid sparse entry");
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });

  Sparse out;
  out.rows = rows;
  out.cols = cols;
  out.row_ptr.assign(static_cast<std::size_t>(rows) + 1, 0);
  out.col_idx.reserve(entries.size());
  out.values.reserve(entries.size());
  for (std::size_t k = 0; k < entries.size();) {
    const std::int64_t row = entries[k].row;
    const std::int64_t col = entries[k].col;
    double sum = entries[k].value;
    std::size_t next = k + 1;
    while (next < entries.size() && entries[next].row == row && entries[next].col == col)
      sum += entries[next++].value;
    k = next;
    if (!(std::fabs(sum) <= kMaxFinite)) throw std::runtime_error("Coefficient sum overflow");
    if (sum == 0.0) continue;
    ++out.row_ptr[static_cast<std::size_t>(row) + 1];
    out.col_idx.push_back(col);
    out.values.push_back(sum);
  }
  for (std::size_t i = 1; i < out.row_ptr.size(); ++i) out.row_ptr[i] += out.row_ptr[i - 1];
  return out;
}

Sparse Sparse::transpose() const {
  Sparse out;
  out.rows = cols;
  out.cols = rows;
  out.row_ptr.assign(static_cast<std::size_t>(cols) + 1, 0);
  out.col_idx.resize(values.size());
  out.values.resize(values.size());
  for (std::size_t k = 0; k < col_idx.size(); ++k) ++out.row_ptr[col_idx[k] + 1];
  for (std::size_t i = 1; i < out.row_ptr.size(); ++i) out.row_ptr[i] += out.row_ptr[i - 1];
  std::vector<std::int64_t> next(out.row_ptr.begin(), out.row_ptr.end() - 1);
  for (std::int64_t i = 0; i < rows; ++i) {
    for (std::int64_t k = row_ptr[i]; k < row_ptr[i + 1]; ++k) {
      const std::int64_t p = next[col_idx[k]]++;
      out.col_idx[p] = i;
      out.values[p] = values[k];
    }
  }
  return out;
}

std::vector<double> Sparse::multiply(const std::vector<double>& x) const {
  if (static_cast<std::int64_t>(x.size()) != cols)
    throw std::runtime_error("SpMV dimension mismatch");
  std::vector<double> y(static_cast<std::size_t>(rows), 0.0);
  for (std::int64_t i = 0; i < rows; ++i) {
    double sum = 0.0;
    for (std::int64_t k = row_ptr[i]; k < row_ptr[i + 1]; ++k) sum += x[col_idx[k]] * values[k];
    y[i] = sum;
  }
  return y;
}

}  // namespace movarek
