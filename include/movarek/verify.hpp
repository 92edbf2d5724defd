// Independent measurement of candidate answers on the ORIGINAL model.
//
// Dual sign convention: one value per row; y_i > 0 belongs to the row's upper
// bound, y_i < 0 to its lower bound. The reduced cost of column j is
// c_j + d_j x_j + (Q x)_j + (A'y)_j in the stored minimisation form.
#pragma once

#include <cstdint>
#include <vector>

#include "movarek/export.hpp"
#include "movarek/model.hpp"
#include "movarek/result.hpp"
#include "movarek/sparse.hpp"

namespace movarek {

// An evaluator built once per model. It keeps a pointer to the model (the
// model must outlive it), the transpose of A and a 32-bit copy of A's column
// indices (16 bytes per nonzero in all when both dimensions of A fit 32-bit
// indices); evaluate() allocates nothing and keeps no vector of its own.
// One Verifier must not evaluate on two threads at once; infeasibility_bound()
// is const and may.
class MOVAREK_API Verifier {
 public:
  // Expects a validated model.
  explicit Verifier(const Model& model);

  // Measures the pair (x, y). Wrong lengths, a non-finite entry or a
  // non-finite product give the unmeasurable record (every measure +inf,
  // dual_bound -inf, finite false); nothing is thrown for bad candidates.
  // full = false (the solver loops' check) skips the outward-rounded bound:
  // dual_bound is then the quick Lagrangian bound for a quadratic model and
  // -inf for a linear one. full = true certifies dual_bound with outward
  // rounding in extended precision (-inf when it cannot be certified).
  // A model whose quadratic part is held only in d with a negative entry is
  // not convex, so no bound is certified for it: dual_bound is -inf in both
  // modes.
  Accuracy evaluate(const std::vector<double>& x, const std::vector<double>& y, bool full);

  // Outward-rounded Farkas margin of a ray over the rows: a positive value
  // proves that no x within the column bounds meets the row bounds. Returns
  // -inf when the ray has the wrong length or a non-finite entry, or when the
  // margin cannot be certified.
  double infeasibility_bound(const std::vector<double>& ray) const;

 private:
  const Model* model;
  // Both dimensions of A fit 32-bit indices: the transpose is held as
  // offsets, 32-bit column indices and values, and A's column indices get a
  // 32-bit copy. Otherwise the transpose is the Sparse At.
  bool narrow;
  Sparse At;
  std::vector<std::int64_t> at_offsets;
  std::vector<std::int32_t> at_columns;
  std::vector<double> at_values;
  std::vector<std::int32_t> a_columns;
  std::vector<std::int64_t> integer_columns;  // columns whose VarType is not continuous
  bool is_qp;
  bool certifiable;  // false when d has a negative entry and Q is empty
  bool has_d;        // some d_j is not exactly +0
  double scale;      // stationarity scale: max(1, largest |c_j| + 1)
};

// One-call form: a private Verifier and a full evaluation. Safe to call from
// several threads on one model.
MOVAREK_API Accuracy verify(const Model& model, const std::vector<double>& x,
                            const std::vector<double>& y);

}  // namespace movarek
