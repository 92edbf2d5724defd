/*
 * Builds the dry-run analysis. model_figures gathers structure counts and matrix statistics.
 * incidence_components feeds constraint rows and upper off-diagonal Q entries to a ColumnGroups
 * union-find and returns its root count. analysis_json joins these with hardware_info, the advice
 * of advise_model and the chosen options. Options are validated before the hardware or the advisor
 * is consulted, so a bad option ends the call before any figure is computed.
 */
#include "cli/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "cli/column_groups.hpp"
#include "movarek/advisor.hpp"
#include "movarek/gpu.hpp"
#include "movarek/solver.hpp"

namespace movarek {

namespace {

using nlohmann::json;

// Compares the magnitude against the largest double, so both infinities and NaN fail; a NaN bound
// therefore makes a column or row count as unbounded.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

std::int64_t incidence_components(const Model& model) {
  const std::size_t n = model.c.size();
  ColumnGroups groups(n);
  attach_rows(groups, model.A);
  const Sparse& q = model.Q;
  // Only entries whose column lies above the row are attached. A diagonal entry would join a
  // column to itself, and entries below the diagonal are left out.
  for (std::int64_t i = 0; i < q.rows; ++i)
    for (std::int64_t k = q.row_ptr[i]; k < q.row_ptr[i + 1]; ++k)
      if (q.col_idx[k] > i)
        groups.attach(static_cast<std::size_t>(i), static_cast<std::size_t>(q.col_idx[k]));
  return groups.roots();
}

json model_figures(const Model& model) {
  const std::size_t n = model.c.size();
  const std::size_t m = model.row_lower.size();
  std::int64_t integers = 0, binaries = 0, bounded = 0, fixed = 0;
  for (std::size_t j = 0; j < n; ++j) {
    integers += model.var_types[j] != VarType::continuous ? 1 : 0;
    binaries += model.var_types[j] == VarType::binary ? 1 : 0;
    // A column counts as bounded only with both bounds finite; one infinite side leaves it out.
    bounded += finite(model.col_lower[j]) && finite(model.col_upper[j]) ? 1 : 0;
    fixed += model.col_lower[j] == model.col_upper[j] ? 1 : 0;
  }
  std::int64_t equalities = 0, ranged = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const double lower = model.row_lower[i];
    const double upper = model.row_upper[i];
    equalities += lower == upper ? 1 : 0;
    // Ranged needs two finite, distinct sides, so an equality row is never also counted as ranged,
    // and a one-sided row is neither.
    ranged += finite(lower) && finite(upper) && lower != upper ? 1 : 0;
  }

  // smallest stays +inf only when A has no nonzero value, which any_coefficient detects. For
  // values {-4, 0.5}, smallest is 0.5, largest 4 and range 8.
  double smallest = std::numeric_limits<double>::infinity();
  double largest = 0.0;
  for (double v : model.A.values) {
    if (v == 0.0) continue;
    smallest = std::min(smallest, std::fabs(v));
    largest = std::max(largest, std::fabs(v));
  }
  const bool any_coefficient = std::isfinite(smallest);
  json coefficients = {
      {"minimum_absolute", any_coefficient ? json(smallest) : json(nullptr)},
      {"maximum_absolute", largest},
      {"range", any_coefficient && smallest > 0.0 ? largest / smallest : 1.0}};

  // Diagonal terms combine d and Q's diagonal; NaN counts as nonzero.
  std::vector<double> diagonal = model.d;
  std::int64_t off_diagonal = 0;
  const Sparse& q = model.Q;
  for (std::int64_t i = 0; i < q.rows; ++i)
    for (std::int64_t k = q.row_ptr[i]; k < q.row_ptr[i + 1]; ++k) {
      // Q's diagonal is added to the copy of d column by column. Off-diagonal entries are counted
      // once, from the part above the diagonal, and stored zeros are skipped.
      if (q.col_idx[k] == i)
        diagonal[static_cast<std::size_t>(i)] += q.values[k];
      else if (q.col_idx[k] > i && !(q.values[k] == 0.0))
        ++off_diagonal;
    }
  // A column whose d and Q diagonal cancel, say d_j = 2 and Q_jj = -2, sums to exactly 0 and is
  // not counted.
  const auto diagonal_terms =
      std::count_if(diagonal.begin(), diagonal.end(), [](double v) { return !(v == 0.0); });

  const auto nonzeros = static_cast<std::int64_t>(model.A.values.size());
  // The cell count is formed in long double so that m times cols cannot overflow an integer. For
  // example, 1000 rows, 2000 columns and 4000 nonzeros give density 0.002.
  const long double cells = static_cast<long double>(m) * static_cast<long double>(model.A.cols);
  const double density = cells > 0.0L ? static_cast<double>(nonzeros / cells) : 0.0;
  // Estimates CSR as 16 bytes per nonzero plus 8 per row offset, against 8 per dense cell. A 10 by
  // 10 matrix with 20 nonzeros gives 408 < 800, so true; a matrix with no cells also counts as
  // smaller.
  const bool csr_smaller =
      8.0L * cells == 0.0L ||
      16.0L * nonzeros + 8.0L * (static_cast<long double>(m) + 1.0L) < 8.0L * cells;

  return {{"variables", static_cast<std::int64_t>(n)},
          {"constraints", static_cast<std::int64_t>(m)},
          {"nonzeros", nonzeros},
          {"integer_variables", integers},
          {"binary_variables", binaries},
          {"continuous_variables", static_cast<std::int64_t>(n) - integers},
          {"bounded_variables", bounded},
          {"fixed_variables", fixed},
          {"equality_constraints", equalities},
          {"ranged_constraints", ranged},
          {"quadratic_diagonal_terms", static_cast<std::int64_t>(diagonal_terms)},
          {"quadratic_off_diagonal_terms", off_diagonal},
          {"matrix_density", density},
          {"matrix_coefficients", coefficients},
          {"incidence_components", incidence_components(model)},
          {"incidence_components_are_solver_decomposition", false},
          {"csr_uses_less_estimated_storage_than_dense", csr_smaller}};
}

}  // namespace

std::string problem_class(const Model& model) {
  if (model.is_mip()) return model.is_qp() ? "MIQP" : "MILP";
  return model.is_qp() ? "QP" : "LP";
}

json analysis_json(const Model& model, const Options& options) {
  validate_options(options);
  const Hardware hardware = hardware_info();
  const Advice advice = advise_model(model, options, hardware);
  const bool integer = model.is_mip();

  std::string algorithm = advice.method;
  // Integer models name the advised method as the relaxation engine, for example "branch-and-cut
  // with pdhg relaxations" when cuts are on.
  if (integer)
    algorithm = (options.cuts ? "branch-and-cut with " : "branch-and-bound with ") +
                advice.method + " relaxations";

  return {
      {"mode", options.method == "auto" || options.device == "auto" ? "auto" : "explicit"},
      {"problem_class", problem_class(model)},
      {"model", model_figures(model)},
      {"hardware",
       {{"cpu", "available"},
        {"cuda_available", hardware.cuda_available},
        {"cuda_description", cuda_description()},
        {"free_gpu_bytes", hardware.free_gpu_bytes},
        {"total_gpu_bytes", hardware.total_gpu_bytes}}},
      {"selection",
       {{"device", advice.device},
        {"method", advice.method},
        {"algorithm", algorithm},
        {"reason", advice.reason},
        {"estimated_gpu_bytes", advice.estimated_gpu_bytes},
        {"profile", "none"}}},
      {"configuration",
       {{"scaling", options.scaling},
        {"scaling_passes", options.scaling_passes},
        {"branching", options.branching},
        {"node_selection", options.node_selection},
        {"cuts_enabled", options.cuts},
        {"primal_heuristic", options.primal_heuristic},
        {"precision", options.matrix_precision},
        {"tolerance", options.tol},
        {"time_limit_seconds", options.time_limit},
        {"iteration_limit", options.iteration_limit},
        {"node_limit", options.node_limit},
        {"presolve", options.presolve}}},
      {"reasons", json::array({advice.reason})},
      {"runtime_estimate", nullptr},
      {"verification_path",
       integer ? "original-model incumbent feasibility, integrality, objective, and available "
                 "replayable relaxation bound"
               : "original-model feasibility, objective consistency, stationarity and KKT "
                 "checks"}};
}

}  // namespace movarek
