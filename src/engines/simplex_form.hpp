// The standard form the revised simplex engine works on: minimise c'x subject
// to A x = b, x >= 0, every b_i >= 0, with a slack or artificial column per
// row so that the first basis is the identity matrix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "movarek/model.hpp"
#include "movarek/sparse.hpp"

namespace movarek {

// n standard columns, m standard rows, N model columns. Model column j has
// the value shift[j] + sum of sign[k] * x'_k over its standard columns k
// (one column for a column with a finite bound, two adjacent columns +1, -1
// for a free one). Standard columns: the structural ones in model column
// order, then each row's slack, surplus and artificial columns in row order.
// Standard rows: the one or two rows of each model row (at-most before
// at-least), then one bound row per column with both bounds finite.
struct StandardForm {
  Sparse At;                                // n x m: row k lists column k's (row, value)
  std::vector<double> b;                    // m right-hand sides, all >= 0
  std::vector<double> c;                    // n costs
  std::vector<double> shift;                // N: the bound moved to zero, 0 when free
  std::vector<double> sign;                 // n: +1/-1 structural, 0 slack/surplus/artificial
  std::vector<std::int32_t> basis;          // m: basic column per row
  std::vector<std::int32_t> column_origin;  // n: model column, -1 for added columns
  std::vector<std::int32_t> row_origin;     // m: model row, -1 for bound rows
  std::vector<double> row_sign;             // m: -1 when the row was negated
  std::vector<bool> artificial;             // n: true for artificial columns
};

// Builds the form of the linear part of `model` (Q, d, offset and column
// kinds are ignored). Throws "Nonrepresentable simplex transformation" for a
// right-hand side that is NaN or infinite (an equality row at infinity, an
// overflowing row shift or bound difference) and when the form would need
// more columns than 32-bit indices hold, and "Simplex transformed-row safety
// limit exceeded; use PDHG" when the 4097th standard row is appended. Zero
// coefficients are not stored. Empty model: empty form.
StandardForm build_standard_form(const Model& model);

// 64-bit FNV-1a over the little-endian bytes of At's two dimensions, row
// offsets, column indices and value bits, as lower-case hexadecimal without
// leading zeros. A basis is only meaningful for a form with this text.
std::string standard_form_fingerprint(const StandardForm& form);

// A basic solution of the form mapped to the model it was built from.
struct ModelSolution {
  std::vector<double> primal;  // N entries: shift plus the signed basic values
  std::vector<double> dual;    // one per model row, in the verifier's sign convention
};

// Maps basic values (one per standard row, of the column form.basis[i]) and
// standard duals y (one per standard row, reduced costs c - A'y) to the
// model: primal = shift + sign * basic value of each structural basic
// column; dual of model row i = minus the sum of y * row_sign over its
// standard rows, then clamped to the sign its finite bounds allow (a row
// bounded below only keeps a negative dual, above only a positive one, a
// free row 0; NaN becomes 0 in those cases). Bound rows give no dual.
// `row_lower`/`row_upper` are the model's row bounds.
ModelSolution map_basic_solution(const StandardForm& form, const std::vector<double>& basic_values,
                                 const std::vector<double>& duals,
                                 const std::vector<double>& row_lower,
                                 const std::vector<double>& row_upper);

}  // namespace movarek
