// Presolve, scaling and the maps back to the input model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "movarek/export.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"

namespace movarek {

// The reduced, scaled model the continuous engines iterate on, with what is
// needed to map answers back. While `status` is empty the record is usable:
// input column j is either removed (value fixed_values[j]) or prepared column
// i with column_map[i] = j and input value column_scale[i] * x[i]; prepared
// row i is input row row_map[i] shifted by the removed columns' activity and
// multiplied by row_scale[i]; the input objective at the restored point is
// objective_scale times the prepared objective (offset included). Every
// prepared column is continuous. A non-empty status ("INFEASIBLE",
// "TIME_LIMIT", "INTERRUPTED") is final and the model must not be used.
struct MOVAREK_API Prepared {
  Model model;
  std::vector<std::int64_t> column_map;
  std::vector<std::int64_t> row_map;
  // Input rows that supplied each prepared row's lower (negative duals) and
  // upper (zero or positive duals) bound; they differ after a merge of
  // identical rows.
  std::vector<std::int64_t> lower_row_map;
  std::vector<std::int64_t> upper_row_map;
  std::vector<double> fixed_values;
  std::vector<double> column_scale;
  std::vector<double> row_scale;
  double objective_scale = 1.0;
  std::string status;
  std::string message;
  // Empty, or one entry per input row: a verified Farkas ray.
  std::vector<double> ray;

  // x has one entry per prepared column; returns one per input column.
  std::vector<double> restore_x(const std::vector<double>& x) const;
  // y has one entry per prepared row; returns m entries, the duals of
  // removed and merged rows being 0.
  std::vector<double> restore_y(const std::vector<double>& y, std::size_t m) const;
};

// Presolves and scales a model that Model::validate accepts. Reads presolve,
// gpu_presolve, scaling, scaling_passes, tol, time_limit and the stop test of
// the options. Verdicts are reported through Prepared::status, never thrown;
// only the validation of the prepared model (and allocation) may throw.
// "INFEASIBLE" needs a row missed by more than tol as the verifier measures
// a row (distance over 1 + |bound|); a row missed by less is dropped when
// its columns are all removed and otherwise left to the engines.
MOVAREK_API Prepared prepare(const Model& model, const Options& options);

}  // namespace movarek
