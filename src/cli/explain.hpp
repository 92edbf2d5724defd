// The explain and analyze commands: how the system would solve a model,
// without solving it.
#pragma once

#include <cstdint>
#include <ostream>

#include <nlohmann/json.hpp>

#include "movarek/model.hpp"
#include "movarek/options.hpp"

namespace movarek {

// Number of groups of columns joined by constraint rows (each stored entry
// of a row with the row's first) and by every stored quadratic entry (i, j);
// a column in no row and no quadratic entry is a group by itself.
std::int64_t variable_components(const Model& model);

// Rows of a form with one-sided constraints: one per column whose two bounds
// are finite and differ, one per row with a finite lower bound, one per row
// with a finite upper bound that differs from its lower bound. A NaN on
// either side counts as differing.
std::int64_t transformed_row_estimate(const Model& model);

// The options explain plans with: the record's defaults with method and
// device "auto".
Options explain_options();

// The explain document: the inspect document's seven members plus
// "analysis" (analysis_json), "automatic_selection" (the advisor's choice on
// this build's hardware), "method" (the analysis's algorithm),
// "gpu_suitability_heuristic" (by more than 100000 stored entries of A),
// "verification", "structure", "recommended_configuration" and
// "advisor_scope". Raises validate_options's error for invalid options.
nlohmann::json explain_json(const Model& model, const Options& options);

// Prints the explain document for these options; returns 0.
int run_explain(const Model& model, const Options& options, std::ostream& out);

}  // namespace movarek
