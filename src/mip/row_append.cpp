/*
 * Appends rows to a model's CSR matrix in batches and checks whether a matrix is in canonical
 * form. RowAppender pushes each row's bounds and name onto the model at once but only stages its
 * terms; finish() then splices the staged rows onto the matrix, either by appending directly when
 * the old and new rows are both canonical, or by rebuilding through Sparse::build. GeneratedNames
 * hands out prefix-plus-index names that avoid existing names with that prefix. Between add() and
 * finish() the model has more row bounds than matrix rows.
 */
#include "mip/row_append.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace movarek {

namespace {

// False for zero, for infinities and for NaN.
bool finite_nonzero(double v) {
  return v != 0.0 && std::fabs(v) <= std::numeric_limits<double>::max();
}

// True when the row segments [ptr[i], ptr[i+1]) hold distinct ascending
// columns in [0, columns) with finite nonzero values.
bool canonical_rows(const std::vector<std::int64_t>& ptr, const std::vector<std::int64_t>& cols,
                    const std::vector<double>& values, std::int64_t columns) {
  for (std::size_t i = 0; i + 1 < ptr.size(); ++i) {
    std::int64_t previous = -1;
    for (std::int64_t k = ptr[i]; k < ptr[i + 1]; ++k) {
      const std::int64_t j = cols[k];
      // Columns must strictly ascend, so a repeated column fails; previous starts at -1, which
      // accepts column 0 and rejects a negative column.
      if (j <= previous || j >= columns || !finite_nonzero(values[k])) return false;
      previous = j;
    }
  }
  return true;
}

// True when A's offsets are one per row plus one, start at 0, never fall
// and end at the stored coefficient count.
bool offsets_fit(const Sparse& A, std::size_t rows) {
  if (A.row_ptr.size() != rows + 1 || A.col_idx.size() != A.values.size()) return false;
  if (A.row_ptr.front() != 0 ||
      A.row_ptr.back() != static_cast<std::int64_t>(A.values.size()))
    return false;
  for (std::size_t i = 0; i < rows; ++i)
    if (A.row_ptr[i] > A.row_ptr[i + 1]) return false;
  return true;
}

}  // namespace

bool canonical_matrix(const Sparse& A, std::int64_t rows, std::int64_t columns) {
  return rows >= 0 && A.rows == rows && A.cols == columns &&
         offsets_fit(A, static_cast<std::size_t>(rows)) &&
         canonical_rows(A.row_ptr, A.col_idx, A.values, columns);
}

std::string indexed_name(const std::string& prefix, std::int64_t index) {
  return prefix + std::to_string(index);
}

GeneratedNames::GeneratedNames(const std::vector<std::string>& existing, std::string prefix)
    : prefix_(std::move(prefix)) {
  // Only existing names that begin with the prefix can clash with generated ones, so only those
  // are kept.
  for (const std::string& name : existing)
    if (name.compare(0, prefix_.size(), prefix_) == 0) taken_.insert(name);
}

std::string GeneratedNames::take(std::int64_t index) {
  std::string name = indexed_name(prefix_, index);
  while (taken_.count(name) != 0) name += '_';
  taken_.insert(name);
  return name;
}

RowAppender::RowAppender(Model& model) : model_(model) {}

void RowAppender::add(const std::vector<RowTerm>& terms, double lower, double upper,
                      std::string name) {
  for (const auto& [j, v] : terms) {
    cols_.push_back(j);
    values_.push_back(v);
  }
  row_ptr_.push_back(static_cast<std::int64_t>(cols_.size()));
  model_.row_lower.push_back(lower);
  model_.row_upper.push_back(upper);
  model_.row_names.push_back(std::move(name));
  ++added_;
}

void RowAppender::finish(bool always) {
  // With nothing staged, finish(false) leaves the matrix as it is, while finish(true) still
  // rebuilds it to the model's current column count.
  if (added_ == 0 && !always) return;
  Sparse& A = model_.A;
  const auto rows = static_cast<std::int64_t>(model_.row_lower.size());
  const auto columns = static_cast<std::int64_t>(model_.c.size());
  // Row count before this batch.
  const auto old_rows = static_cast<std::size_t>(rows - added_);
  // A default matrix of a model without rows has no offsets at all.
  if (old_rows == 0 && A.row_ptr.empty() && A.values.empty() && A.col_idx.empty())
    A.row_ptr.push_back(0);
  if (A.row_ptr.empty() || A.col_idx.size() != A.values.size() ||
      A.row_ptr.back() > static_cast<std::int64_t>(A.values.size()))
    throw std::runtime_error("Invalid CSR storage");
  for (std::size_t i = 0; i + 1 < A.row_ptr.size(); ++i)
    if (A.row_ptr[i] < 0 || A.row_ptr[i] > A.row_ptr[i + 1])
      throw std::runtime_error("Invalid CSR storage");

  // The direct path needs an old matrix that matches old_rows exactly and both parts canonical;
  // otherwise everything is rebuilt from triples.
  const bool quick = A.rows == static_cast<std::int64_t>(old_rows) && offsets_fit(A, old_rows) &&
                     canonical_rows(A.row_ptr, A.col_idx, A.values, columns) &&
                     canonical_rows(row_ptr_, cols_, values_, columns);
  if (quick) {
    const auto base = static_cast<std::int64_t>(A.values.size());
    A.row_ptr.reserve(A.row_ptr.size() + static_cast<std::size_t>(added_));
    // Staged offsets start at 0, so each one is shifted by the old coefficient count.
    for (std::size_t i = 1; i < row_ptr_.size(); ++i) A.row_ptr.push_back(base + row_ptr_[i]);
    A.col_idx.insert(A.col_idx.end(), cols_.begin(), cols_.end());
    A.values.insert(A.values.end(), values_.begin(), values_.end());
    A.rows = rows;
    A.cols = columns;
  } else {
    std::vector<Entry> entries;
    entries.reserve(A.values.size() + values_.size());
    for (std::size_t i = 0; i + 1 < A.row_ptr.size(); ++i)
      for (std::int64_t k = A.row_ptr[i]; k < A.row_ptr[i + 1]; ++k)
        entries.push_back({static_cast<std::int64_t>(i), A.col_idx[k], A.values[k]});
    for (std::size_t i = 0; i + 1 < row_ptr_.size(); ++i)
      for (std::int64_t k = row_ptr_[i]; k < row_ptr_[i + 1]; ++k)
        entries.push_back({static_cast<std::int64_t>(old_rows + i), cols_[k], values_[k]});
    A = Sparse::build(rows, columns, std::move(entries));
  }
  added_ = 0;
  // Staging goes back to its empty state, a single offset of 0, ready for the next batch.
  row_ptr_.assign(1, 0);
  cols_.clear();
  values_.clear();
}

}  // namespace movarek
