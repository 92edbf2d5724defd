/*
 * Checks a Model's structure and throws std::runtime_error with a fixed message at the first
 * defect found. validate_structure checks dimensions, A's CSR storage, offset and sense, then each
 * column, each row, each coefficient, and finally Q's shape and exact symmetry. Name uniqueness is
 * tracked by SeenNames over a NameTable unless the caller vouches for it. Model::validate and
 * validate_named_model add the convexity check only when Q has entries.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/convexity.hpp"
#include "model/validation.hpp"
#include "movarek/model.hpp"
#include "model/excerpt.hpp"
#include "model/name_table.hpp"

namespace movarek {

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// NaN fails the comparison and infinities exceed the largest finite value.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

constexpr double kInf = std::numeric_limits<double>::infinity();

// lower is not NaN and below +inf, upper not NaN and above -inf, lower <= upper.
bool valid_bounds(double lower, double upper) {
  // Example: [-inf, +inf] passes, [+inf, +inf] fails on lower < kInf, and [2, 1] fails on lower <=
  // upper.
  return !std::isnan(lower) && lower < kInf && !std::isnan(upper) && upper > -kInf &&
         lower <= upper;
}

// Which names of one list were seen before, nothing copied.
class SeenNames {
 public:
  // Sized for every name of the list at once, so inserting them all never makes the table grow.
  explicit SeenNames(const std::vector<std::string>& names)
      : names_(names), table_(names, names.size()) {}

  // True when an earlier name equals names[index]; records it otherwise.
  bool seen(std::size_t index) {
    const std::string_view name = names_[index];
    // insert returns an earlier index (>= 0) only when an equal name was recorded before.
    return table_.insert(name, name_hash(name), index) >= 0;
  }

 private:
  const std::vector<std::string>& names_;
  NameTable table_;
};

}  // namespace

void validate_structure(const Model& model, bool names_distinct) {
  // The binding names all fourteen members of Model in declaration order, so adding or removing a
  // member stops this from compiling.
  const auto& [name, A, Q, c, d, col_lower, col_upper, row_lower, row_upper, var_types,
               variable_names, row_names, offset, sense] = model;
  (void)name;
  const std::size_t n = c.size();
  const std::size_t m = row_lower.size();
  // Every per-column vector must have c's length n and every per-row vector row_lower's length m.
  if (d.size() != n || col_lower.size() != n || col_upper.size() != n || var_types.size() != n ||
      variable_names.size() != n || row_upper.size() != m || row_names.size() != m ||
      A.rows != static_cast<std::int64_t>(m) || A.cols != static_cast<std::int64_t>(n))
    fail("Inconsistent model dimensions");
  const auto stored = static_cast<std::int64_t>(A.values.size());
  // The size test runs first, so row_ptr[0] and row_ptr[m] are read only when they exist.
  if (A.row_ptr.size() != m + 1 || A.row_ptr[0] != 0 || A.row_ptr[m] != stored ||
      A.col_idx.size() != A.values.size())
    fail("Invalid CSR storage");
  if (!finite(offset) || (sense != 1.0 && sense != -1.0)) fail("Invalid objective offset/sense");

  std::optional<SeenNames> columns_seen;
  // With names_distinct no table is built and the name tests below are skipped.
  if (!names_distinct) columns_seen.emplace(variable_names);
  for (std::size_t j = 0; j < n; ++j) {
    if (!finite(c[j]) || !finite(d[j])) fail("Nonfinite objective coefficient");
    if (!valid_bounds(col_lower[j], col_upper[j]))
      fail("Invalid bounds for " + excerpt(variable_names[j]));
    // The empty test comes first, so an empty name fails before being recorded.
    if (!names_distinct && (variable_names[j].empty() || columns_seen->seen(j)))
      fail("Duplicate/empty variable name");
    // valid_bounds has already excluded NaN, so this only needs both bounds inside [0, 1].
    if (var_types[j] == VarType::binary && !(col_lower[j] >= 0.0 && col_upper[j] <= 1.0))
      fail("Binary bounds outside [0,1]");
  }
  std::optional<SeenNames> rows_seen;
  if (!names_distinct) rows_seen.emplace(row_names);
  for (std::size_t i = 0; i < m; ++i) {
    if (!valid_bounds(row_lower[i], row_upper[i])) fail("Invalid row bounds");
    if (!names_distinct && (row_names[i].empty() || rows_seen->seen(i)))
      fail("Duplicate/empty row name");
    // Per-row offsets must be nondecreasing and stay within the stored entries.
    if (A.row_ptr[i] > A.row_ptr[i + 1] || A.row_ptr[i] < 0 || A.row_ptr[i + 1] > stored)
      fail("Invalid CSR offsets");
  }
  for (std::size_t k = 0; k < A.values.size(); ++k) {
    if (A.col_idx[k] < 0 || A.col_idx[k] >= static_cast<std::int64_t>(n) || !finite(A.values[k]))
      fail("Invalid matrix coefficient/index");
  }

  // A Q with no stored values counts as no quadratic part, and its shape is not checked.
  if (Q.values.empty()) return;
  const auto q_stored = static_cast<std::int64_t>(Q.values.size());
  if (Q.rows != static_cast<std::int64_t>(n) || Q.cols != static_cast<std::int64_t>(n) ||
      Q.row_ptr.size() != n + 1 || Q.row_ptr[0] != 0 || Q.row_ptr[n] != q_stored ||
      Q.col_idx.size() != Q.values.size())
    fail("Invalid quadratic CSR shape");
  for (std::size_t j = 0; j < n; ++j) {
    if (Q.row_ptr[j] < 0 || Q.row_ptr[j + 1] < Q.row_ptr[j] || Q.row_ptr[j + 1] > q_stored)
      fail("Invalid quadratic CSR offsets");
  }
  for (std::size_t k = 0; k < Q.values.size(); ++k) {
    if (Q.col_idx[k] < 0 || Q.col_idx[k] >= static_cast<std::int64_t>(n) || !finite(Q.values[k]))
      fail("Invalid quadratic coefficient/index");
  }
  const Sparse t = Q.transpose();
  // transpose leaves each row's columns in ascending order, so Q passes only if its storage
  // matches exactly, with its rows in that order too; values are compared with ==, so 0 and -0
  // agree.
  bool symmetric = t.row_ptr == Q.row_ptr && t.col_idx == Q.col_idx;
  for (std::size_t k = 0; symmetric && k < Q.values.size(); ++k)
    symmetric = t.values[k] == Q.values[k];
  if (!symmetric) fail("Quadratic matrix must be exactly symmetric");
}

void Model::validate() const {
  validate_structure(*this);
  // The convexity proof is needed only when Q has entries.
  if (!Q.values.empty()) check_convexity(*this);
}

void validate_named_model(const Model& model) {
  // true skips the name checks.
  validate_structure(model, true);
  if (!model.Q.values.empty()) check_convexity(model);
}

}  // namespace movarek
