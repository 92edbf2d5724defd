// Rows that the search appends to a model (cuts, pool and conflict rows, the
// pump's distance rows), and the names it gives them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "movarek/model.hpp"

namespace movarek {

// One coefficient of an appended row: (column, value).
using RowTerm = std::pair<std::int64_t, double>;

// Generated names: `prefix` followed by a decimal index, with "_" appended
// while the name is taken. Taken are the names of `existing` and every name
// handed out before. Only names that start with `prefix` can collide, so only
// those of `existing` are kept.
class GeneratedNames {
 public:
  GeneratedNames(const std::vector<std::string>& existing, std::string prefix);
  // The free name for `index`, now taken.
  std::string take(std::int64_t index);

 private:
  std::string prefix_;
  std::unordered_set<std::string> taken_;
};

// Appends rows to `model`: bounds and names at once, coefficients collected
// and put into model.A by finish(), which the caller must call once at the
// end (no matrix change happens before). The result is exactly what
// Sparse::build makes of every stored coefficient of A in compressed-row order
// followed by the new terms, with the row count of model.row_lower and the
// column count of model.c at finish(): when A already is in canonical form
// (the form Sparse::build returns) with one offset per row, and every new row
// lists distinct ascending in-range columns with finite nonzero values, the
// new rows are copied behind the stored ones; otherwise the whole matrix goes
// through Sparse::build, whose errors pass through.
class RowAppender {
 public:
  explicit RowAppender(Model& model);
  // Appends the row sum(value * x[column]) in [lower, upper] named `name`;
  // its index is model.row_lower.size() before the call.
  void add(const std::vector<RowTerm>& terms, double lower, double upper, std::string name);
  // Rows appended so far.
  std::int64_t added() const { return added_; }
  // Puts the new coefficients into model.A; without appended rows it does
  // nothing unless `always` asks for the rebuild anyway. Throws "Invalid CSR
  // storage" when A's offsets do not fit its stored coefficients.
  void finish(bool always = false);

 private:
  Model& model_;
  std::int64_t added_ = 0;
  std::vector<std::int64_t> row_ptr_{0};  // offsets of the new rows into cols_/values_
  std::vector<std::int64_t> cols_;
  std::vector<double> values_;
};

// True when A is exactly as Sparse::build(rows, columns, ...) leaves a
// matrix: one offset per row plus one, from 0 to the stored count, and in
// each row distinct ascending columns in [0, columns) with finite nonzero
// values.
bool canonical_matrix(const Sparse& A, std::int64_t rows, std::int64_t columns);

// The name of row or column `index` under `prefix` with no uniqueness test.
std::string indexed_name(const std::string& prefix, std::int64_t index);

}  // namespace movarek
