// The optimisation model as every subsystem sees it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "movarek/export.hpp"
#include "movarek/sparse.hpp"

namespace movarek {

enum class VarType : std::int32_t { continuous = 0, integer = 1, binary = 2 };

// Minimise (stored form) f(x) = offset + c'x + 1/2 x'Qx + 1/2 sum d_j x_j^2
// subject to row_lower <= A x <= row_upper and col_lower <= x <= col_upper.
// c, d, Q and offset are stored ALREADY MULTIPLIED BY sense (+1 minimise, -1
// maximise); writers and documents multiply back. n = c.size(), m =
// row_lower.size().
struct MOVAREK_API Model {
  std::string name = "model";
  Sparse A;
  Sparse Q;
  std::vector<double> c;
  std::vector<double> d;
  std::vector<double> col_lower;
  std::vector<double> col_upper;
  std::vector<double> row_lower;
  std::vector<double> row_upper;
  std::vector<VarType> var_types;
  std::vector<std::string> variable_names;
  std::vector<std::string> row_names;
  double offset = 0.0;
  double sense = 1.0;

  Model();
  Model(const Model& other);
  Model(Model&& other) noexcept = default;
  Model& operator=(const Model& other) = default;
  Model& operator=(Model&& other) noexcept = default;
  ~Model();

  // True when any column is not continuous (empty var_types: false).
  bool is_mip() const;
  // True when Q has a stored value or any d entry is not 0 (NaN counts).
  bool is_qp() const;
  // Upper bound on the largest absolute row sum of diag(d) + Q, summed in
  // extended precision and stepped one ulp up after rounding; never 0 (a
  // model without columns gives the smallest positive double).
  double quadratic_norm_bound() const;
  // 64-bit FNV-1a of the dimensions, offset, sense and numeric arrays (names
  // not hashed), lower-case hexadecimal without leading zeros.
  std::string fingerprint() const;
  // Throws std::runtime_error with a fixed message at the first violated
  // invariant (dimensions, storage, finiteness, bounds, names, symmetry and
  // convexity of the quadratic part); never changes the model.
  void validate() const;
};

}  // namespace movarek
