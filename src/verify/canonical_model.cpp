#include "verify/canonical_model.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "movarek/certificate.hpp"
#include "verify/document_text.hpp"

namespace movarek {

namespace {

using nlohmann::json;

// Name-keyed sums of a row's stored entries; zero sums (and -0) left out,
// NaN kept. std::map orders names byte-wise, as the JSON objects do.
json name_keyed(const std::map<std::string, double>& sums) {
  json out = json::object();
  for (const auto& [name, value] : sums)
    if (value != 0.0) out[name] = number_json(value);
  return out;
}

void add_row(const Sparse& matrix, std::int64_t row, const std::vector<std::string>& names,
             std::map<std::string, double>& sums) {
  for (std::int64_t k = matrix.row_ptr[row]; k < matrix.row_ptr[row + 1]; ++k)
    sums[names[matrix.col_idx[k]]] += matrix.values[k];
}

}  // namespace

json number_json(double value) {
  if (std::isnan(value) || value == std::numeric_limits<double>::infinity()) return "infinity";
  if (value == -std::numeric_limits<double>::infinity()) return "-infinity";
  return json(value == 0.0 ? 0.0 : value);
}

json canonical_model_json(const Model& model) {
  const std::vector<std::string>& names = model.variable_names;
  json variables = json::object();
  json quadratic = json::object();
  for (std::size_t j = 0; j < model.c.size(); ++j) {
    variables[names[j]] = {number_json(model.col_lower[j]), number_json(model.col_upper[j]),
                           number_json(model.c[j]), static_cast<std::int32_t>(model.var_types[j])};
    std::map<std::string, double> row{{names[j], model.d[j]}};
    if (!model.Q.values.empty()) add_row(model.Q, static_cast<std::int64_t>(j), names, row);
    quadratic[names[j]] = name_keyed(row);
  }
  json rows = json::object();
  for (std::size_t i = 0; i < model.row_lower.size(); ++i) {
    std::map<std::string, double> row;
    add_row(model.A, static_cast<std::int64_t>(i), names, row);
    rows[model.row_names[i]] = {number_json(model.row_lower[i]), number_json(model.row_upper[i]),
                                name_keyed(row)};
  }
  return {{"variables", variables},
          {"rows", rows},
          {"quadratic", quadratic},
          {"offset", number_json(model.offset)},
          {"sense", model.sense}};
}

std::string certificate_fingerprint(const Model& model) {
  model.validate();
  return sha256_hex(document_dump(canonical_model_json(model)));
}

}  // namespace movarek
