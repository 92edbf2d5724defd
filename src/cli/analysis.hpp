// The plan of a solve that is not run: structure figures of the model, the
// hardware, the advisor's choice, the configuration and how the answer would
// be verified.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "movarek/model.hpp"
#include "movarek/options.hpp"

namespace movarek {

// "MIQP" or "MILP" for a model with integer columns, "QP" or "LP" otherwise;
// the Q form when the model has a quadratic part.
std::string problem_class(const Model& model);

// The analysis document of a validated model under these options. Checks the
// options with validate_options first and passes its error on; reads nothing
// else and writes nothing. Every figure is one linear pass over the model's
// arrays; column groups joined by constraint rows and off-diagonal quadratic
// entries are counted with a union-find. "minimum_absolute" is null and
// "range" 1 when the constraint matrix has no nonzero value.
nlohmann::json analysis_json(const Model& model, const Options& options);

}  // namespace movarek
