// The barrier method's own problem form, built from a prepared model:
//   minimise c'x + 1/2 x'Hx  subject to  E x = e,  G x + s = g,  s >= 0.
// E holds the equality rows, G the one-sided rows a'x <= b with their slacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Sparse>

#include "movarek/model.hpp"

namespace movarek {

// The engine's own matrices: column-major with 32-bit indices, built from
// triplets whose duplicates are summed.
using BarrierMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// Largest prepared row or column count the barrier accepts, and the largest
// order of its Newton matrix.
inline constexpr std::int64_t kBarrierDimensionLimit = 16384;
// Largest estimated fill of G'WG: the sum of squared row lengths of the G
// rows made from model rows.
inline constexpr long double kBarrierFillLimit = 1e7L;

inline constexpr const char* kBarrierDimensionGuard = "Barrier prototype dimension guard (16384)";
inline constexpr const char* kBarrierFillGuard =
    "Barrier estimated Newton fill exceeds prototype guard";

// Where one form row came from: the prepared model row (sign +1 or -1 for a G
// row, +1 for an E row), or row -1 and sign 0 for a row made from a column
// bound.
struct RowMapEntry {
  std::int32_t row = -1;
  double sign = 0.0;
};

struct BarrierForm {
  std::int32_t n = 0;
  BarrierMatrix H;  // n x n: d on the diagonal (explicit zeros kept) plus Q
  BarrierMatrix E;  // mE x n
  BarrierMatrix G;  // mG x n
  Eigen::VectorXd e;
  Eigen::VectorXd g;
  Eigen::VectorXd c;
  std::vector<RowMapEntry> equality_rows;    // one per row of E
  std::vector<RowMapEntry> inequality_rows;  // one per row of G
  long double fill_estimate = 0.0L;
  // Empty when the form is usable; otherwise the guard's message, and the
  // matrices and vectors are not built.
  std::string refusal;

  std::int32_t mE() const { return static_cast<std::int32_t>(e.size()); }
  std::int32_t mG() const { return static_cast<std::int32_t>(g.size()); }
};

// Builds the form of a prepared (validated) model. Rows in order: a row with
// lower == upper goes to E; otherwise a finite upper bound gives the G row
// a'x <= u and then a finite lower bound the G row -a'x <= -l; a free row
// gives nothing. Then per column: l == u gives the E row x_j = l; otherwise
// a finite upper bound the G row x_j <= u and a finite lower bound the G row
// -x_j <= -l. Refuses (see `refusal`) more than 16384 rows or columns, and a
// fill estimate above 1e7 or n + mE above 16384. Column kinds are not read.
BarrierForm build_barrier_form(const Model& prepared);

}  // namespace movarek
