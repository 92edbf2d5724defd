// The canonical model document behind the certificate fingerprint.
#pragma once

#include <nlohmann/json.hpp>

#include "movarek/model.hpp"

namespace movarek {

// {"offset", "quadratic", "rows", "sense", "variables"}, keyed by column and
// row names, describing the stored minimisation form. Expects a validated
// model (consistent lengths, unique names); does no checking of its own.
nlohmann::json canonical_model_json(const Model& model);

}  // namespace movarek
