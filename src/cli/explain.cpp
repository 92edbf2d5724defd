/*
 * Builds the explain document. It starts from the inspect document and adds the analysis, the
 * advisor's automatic choice on the detected hardware and the recommended configuration. It also
 * adds two structural counts computed here: the column groups from a disjoint-set pass and the
 * one-sided row estimate. explain_options feeds the explain command, while the analyze command
 * passes its own parsed options.
 */
#include "cli/explain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cli/analysis.hpp"
#include "cli/cli_options.hpp"
#include "cli/column_groups.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "movarek/advisor.hpp"

namespace movarek {

namespace {

using nlohmann::json;

// Above this many stored entries of A, device launch and transfer costs may
// be repaid.
constexpr std::size_t kGpuCrossoverNonzeros = 100000;

// True for any value within plus or minus the largest double. Infinities and NaN fail the
// comparison, so an infinite bound counts as absent.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// Equal values only; a NaN on either side differs.
bool differ(double a, double b) { return !(a == b); }

}  // namespace

std::int64_t variable_components(const Model& model) {
  // The groups are sized by the objective vector, so every column index stored in A and Q must be
  // below c.size().
  ColumnGroups groups(model.c.size());
  attach_rows(groups, model.A);
  const Sparse& q = model.Q;
  // Each stored Q entry (i, j) joins column i with column j directly, unlike rows of A, which join
  // through their first entry. A diagonal entry joins a column with itself and changes nothing.
  for (std::int64_t i = 0; i < q.rows; ++i)
    for (std::int64_t k = q.row_ptr[i]; k < q.row_ptr[i + 1]; ++k)
      groups.attach(static_cast<std::size_t>(i), static_cast<std::size_t>(q.col_idx[k]));
  // Example: five columns, A rows with columns {0,1} and {2}, and one Q entry (2,3) give the
  // groups {0,1}, {2,3} and {4}, so 3.
  return groups.roots();
}

std::int64_t transformed_row_estimate(const Model& model) {
  std::int64_t rows = 0;
  for (std::size_t j = 0; j < model.c.size(); ++j) {
    const double lower = model.col_lower[j];
    const double upper = model.col_upper[j];
    // A column adds a row only when both bounds are finite and differ. Fixed columns and columns
    // with an infinite bound add nothing.
    rows += finite(lower) && finite(upper) && differ(lower, upper) ? 1 : 0;
  }
  for (std::size_t i = 0; i < model.row_lower.size(); ++i) {
    const double lower = model.row_lower[i];
    const double upper = model.row_upper[i];
    // An equality row with finite bounds adds one row, a range row with finite, differing bounds
    // adds two, and a row with lower -inf and upper 5 adds one.
    rows += finite(lower) ? 1 : 0;
    rows += finite(upper) && differ(upper, lower) ? 1 : 0;
  }
  return rows;
}

Options explain_options() {
  Options options = cli_default_options();
  options.device = "auto";
  return options;
}

json explain_json(const Model& model, const Options& options) {
  json document = inspect_json(model);
  // The hardware is read once, so the advice and the reported available GPU bytes describe the
  // same reading.
  const Hardware hardware = hardware_info();
  const Advice advice = advise_model(model, options, hardware);
  json analysis = analysis_json(model, options);

  // The top-level method is copied from the analysis's selected algorithm before the analysis is
  // moved into the document.
  document["method"] = analysis.at("selection").at("algorithm");
  document["analysis"] = std::move(analysis);
  document["automatic_selection"] = {
      {"method", advice.method},
      {"device", advice.device},
      {"reason", advice.reason},
      {"available_gpu_bytes", hardware.free_gpu_bytes},
      {"estimated_gpu_bytes", advice.estimated_gpu_bytes},
      {"transformed_rows", advice.transformed_rows},
      {"coefficient_range", advice.coefficient_range},
      {"newton_fill_estimate", advice.newton_fill_estimate},
      {"policy", "deterministic structural heuristic; no performance guarantee"}};
  // The test needs strictly more than 100000 stored entries of A, so exactly 100000 still reads as
  // low suitability.
  document["gpu_suitability_heuristic"] = model.A.values.size() > kGpuCrossoverNonzeros
                                              ? "Worth measuring CPU/GPU crossover"
                                              : "Low: launch and transfer overhead may dominate";
  document["verification"] =
      "Original-space feasibility, projected stationarity, complementarity and conservative "
      "relaxation bounds; MIP tree proof is not independently replayed";
  const auto integers = std::count_if(model.var_types.begin(), model.var_types.end(),
                                      [](VarType t) { return t != VarType::continuous; });
  document["structure"] = {
      {"integer_variables", static_cast<std::int64_t>(integers)},
      {"quadratic_nonzeros", static_cast<std::uint64_t>(model.Q.values.size())},
      {"variable_components", variable_components(model)},
      {"component_scope", "constraint and quadratic incidence; no automatic decomposition"},
      {"transformed_row_estimate", transformed_row_estimate(model)}};
  document["recommended_configuration"] = {{"method", advice.method},
                                           {"device", advice.device},
                                           {"branching", options.branching},
                                           {"cuts", options.cuts},
                                           {"primal_heuristic", options.primal_heuristic},
                                           {"scaling", options.scaling},
                                           {"precision", options.matrix_precision}};
  document["advisor_scope"] = "Structural rule-based guidance, not a learned runtime prediction";
  return document;
}

int run_explain(const Model& model, const Options& options, std::ostream& out) {
  print_document(out, explain_json(model, options));
  return 0;
}

}  // namespace movarek
