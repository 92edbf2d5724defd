#include "movarek/sparse.hpp"

#include "model/large_pages.hpp"
#include "model/sparse_building.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace movarek {

namespace {
constexpr double kMaxFinite = std::numeric_limits<double>::max();

// The canonical matrix of valid entries without sorting them all: entries
// are counted into their rows (keeping their order) and each row is then
// put in column order. When no (row, column) pair repeats, nothing is
// summed, so this is the very matrix of the sort-and-sum path. Returns false
// (out left empty) on the first repeated pair.
bool build_by_rows(std::int64_t rows, std::span<const Entry> entries, Sparse& out) {
  const auto m = static_cast<std::size_t>(rows);
  resize_large(out.row_ptr, m + 1, std::int64_t{0});
  for (const Entry& e : entries) ++out.row_ptr[static_cast<std::size_t>(e.row) + 1];
  for (std::size_t i = 0; i < m; ++i) out.row_ptr[i + 1] += out.row_ptr[i];
  reserve_large(out.col_idx, entries.size());
  reserve_large(out.values, entries.size());
  out.col_idx.resize(entries.size());
  out.values.resize(entries.size());
  // row_ptr[i] serves as the next place of row i, which leaves it at the
  // start of row i + 1; moving the offsets up by one restores them without
  // a second array as long as the rows.
  for (const Entry& e : entries) {
    const std::int64_t at = out.row_ptr[static_cast<std::size_t>(e.row)]++;
    out.col_idx[at] = e.col;
    out.values[at] = e.value;
  }
  std::copy_backward(out.row_ptr.begin(), out.row_ptr.end() - 1, out.row_ptr.end());
  out.row_ptr[0] = 0;
  std::vector<std::pair<std::int64_t, double>> row;
  bool zeros = false;
  for (std::size_t i = 0; i < m; ++i) {
    const std::int64_t begin = out.row_ptr[i], end = out.row_ptr[i + 1];
    bool ordered = true;
    for (std::int64_t k = begin + 1; k < end; ++k)
      if (out.col_idx[k] <= out.col_idx[k - 1]) ordered = false;
    if (!ordered) {
      row.clear();
      for (std::int64_t k = begin; k < end; ++k) row.emplace_back(out.col_idx[k], out.values[k]);
      std::sort(row.begin(), row.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::int64_t k = begin; k < end; ++k) {
        out.col_idx[k] = row[k - begin].first;
        out.values[k] = row[k - begin].second;
        if (k > begin && out.col_idx[k] == out.col_idx[k - 1]) {
          out = Sparse{};
          return false;
        }
      }
    }
    for (std::int64_t k = begin; k < end; ++k) zeros = zeros || out.values[k] == 0.0;
  }
  if (zeros) {
    // Exact zeros (-0 too) are left out, as the summing path leaves them.
    std::int64_t kept = 0;
    for (std::size_t i = 0; i < m; ++i) {
      const std::int64_t begin = out.row_ptr[i], end = out.row_ptr[i + 1];
      out.row_ptr[i] = kept;
      for (std::int64_t k = begin; k < end; ++k)
        if (out.values[k] != 0.0) {
          out.col_idx[kept] = out.col_idx[k];
          out.values[kept++] = out.values[k];
        }
    }
    out.row_ptr[m] = kept;
    out.col_idx.resize(static_cast<std::size_t>(kept));
    out.values.resize(static_cast<std::size_t>(kept));
  }
  return true;
}

}  // namespace

Sparse::Sparse(const Sparse& other) = default;
Sparse::~Sparse() = default;

Sparse Sparse::build(std::int64_t rows, std::int64_t cols, std::vector<Entry> entries) {
  return build_sparse(rows, cols, entries);
}

Sparse build_sparse(std::int64_t rows, std::int64_t cols, std::span<Entry> entries) {
  if (rows < 0 || cols < 0) throw std::runtime_error("Negative matrix dimension");
  for (const Entry& e : entries) {
    // NaN fails the comparison, infinities exceed the largest finite value.
    if (e.row < 0 || e.row >= rows || e.col < 0 || e.col >= cols ||
        !(std::fabs(e.value) <= kMaxFinite))
      throw std::runtime_error("Invalid sparse entry");
  }
  {
    Sparse out;
    out.rows = rows;
    out.cols = cols;
    if (build_by_rows(rows, entries, out)) {
      out.rows = rows;
      out.cols = cols;
      return out;
    }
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
