/*
 * Converts between the in-memory Model and a JSON document, in both directions. For reading,
 * model_from_json records the stream's remaining size and passes read_json_model to
 * read_within_memory, along with a lambda that describes how far the read got. read_json_model
 * parses the document and guards it with ReleasedJson, so it is freed by release_json on every
 * path. It then reads the variables, the objective and finally the constraints, whose coefficients
 * name variables and are resolved through a name-to-column map. The JsonSize state is filled in
 * two stages: bytes before parsing, counts after. model_json writes the same members back.
 */
#include "formats/json_model.hpp"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "movarek/formats.hpp"
#include "model/excerpt.hpp"
#include "formats/json_errors.hpp"
#include "formats/json_release.hpp"
#include "formats/parse_helpers.hpp"

namespace movarek {

namespace {

using nlohmann::json;

// Used as the fallback for absent or null bounds and for the "INF" words.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Any type other than continuous and binary is written as "integer".
const char* type_word(VarType type) {
  switch (type) {
    case VarType::continuous:
      return "continuous";
    case VarType::binary:
      return "binary";
    default:
      return "integer";
  }
}

// Applies a variable's "type" member; binary clips the bounds into [0, 1].
void apply_type(Model& model, std::int64_t j, const std::string& type) {
  // "continuous" returns without touching var_types[j].
  if (type == "continuous") return;
  if (type == "integer") {
    model.var_types[j] = VarType::integer;
  } else if (type == "binary") {
    model.var_types[j] = VarType::binary;
    // Raises the lower bound to at least 0 and lowers the upper bound to at most 1. For example,
    // lb -5 and ub 3 become [0, 1], while lb 0.5 stays 0.5.
    model.col_lower[j] = model.col_lower[j] > 0.0 ? model.col_lower[j] : 0.0;
    model.col_upper[j] = std::min(model.col_upper[j], 1.0);
  } else {
    throw std::runtime_error("Unknown variable type");
  }
}

// The member `key` of an object, or `fallback` when it is absent.
json member_or(const json& object, const char* key, json fallback = nullptr) {
  const auto found = object.find(key);
  return found == object.end() ? std::move(fallback) : *found;
}

// A bound as written: its value, or null when it is infinite.
json bound_json(double bound) { return std::isfinite(bound) ? json(bound) : json(); }

// Reads "objective": the linear part, the diagonal, the sparse quadratic
// triples and the offset.
void read_objective(const json& objective, Model& model) {
  // "linear" is required, and its length is the n that bounds every quadratic index below.
  model.c = objective.at("linear").get<std::vector<double>>();
  if (objective.contains("quadratic_diagonal"))
    model.d = objective.at("quadratic_diagonal").get<std::vector<double>>();
  if (objective.contains("quadratic_sparse")) {
    const auto n = static_cast<std::int64_t>(model.c.size());
    std::vector<Entry> triples;
    for (const json& triple : objective.at("quadratic_sparse")) {
      if (triple.size() != 3)
        throw std::runtime_error("quadratic_sparse entries must be [row,column,value]");
      // Indices are checked against n before they are stored, so Q stays n x n.
      const std::int64_t row = parse_json_index(triple[0], n);
      const std::int64_t col = parse_json_index(triple[1], n);
      triples.push_back({row, col, triple[2].get<double>()});
    }
    model.Q = Sparse::build(n, n, std::move(triples));
  }
  // Checked after the sparse triples have been read, so a document holding both members is still
  // rejected.
  if (objective.contains("quadratic"))
    throw std::runtime_error("Use explicit symmetric quadratic_sparse triples");
  if (objective.contains("offset")) model.offset = objective.at("offset").get<double>();
}

}  // namespace

double parse_json_bound(const json& value, double fallback) {
  if (value.is_null()) return fallback;
  if (value.is_string()) {
    // Upper-cased first, so "inf" and "-Inf" are accepted too.
    const std::string word = to_upper(value.get<std::string>());
    if (word == "INF" || word == "+INF") return kInf;
    if (word == "-INF") return -kInf;
    throw std::runtime_error("Invalid bound string");
  }
  return value.get<double>();
}

std::int64_t parse_json_index(const json& value, std::int64_t n) {
  // Unsigned values are compared without a sign, so a huge value cannot wrap into range.
  if (value.is_number_unsigned()) {
    const auto index = value.get<std::uint64_t>();
    if (index < static_cast<std::uint64_t>(n)) return static_cast<std::int64_t>(index);
  } else if (value.is_number_integer()) {
    const auto index = value.get<std::int64_t>();
    if (index >= 0 && index < n) return index;
  } else if (value.is_number_float()) {
    // Compared as doubles first, so that a huge or fractional value is never
    // converted to an integer.
    const double index = value.get<double>();
    if (index >= 0.0 && index < static_cast<double>(n) && std::floor(index) == index)
      return static_cast<std::int64_t>(index);
  } else {
    // Reached for every non-number, so the caller sees the library's type error rather than the
    // range message.
    return value.get<std::int64_t>();  // the library's type error
  }
  // With n = 3, the values 3, -1 and 1.5 all end here.
  throw std::runtime_error("quadratic_sparse index must be an integer in [0, n): " + value.dump());
}

json model_json(const Model& model) {
  const double s = model.sense;
  json document;
  document["name"] = model.name;
  // Only a sense of exactly 1.0 writes "min"; every other value writes "max".
  document["sense"] = s == 1.0 ? "min" : "max";
  document["variables"] = json::array();
  document["constraints"] = json::array();

  std::vector<double> linear(model.c.size());
  std::vector<double> diagonal(model.d.size());
  // Coefficients are multiplied by the sense. With s = -1 and c = [2, -3], the document holds [-2,
  // 3].
  for (std::size_t j = 0; j < linear.size(); ++j) linear[j] = model.c[j] * s;
  for (std::size_t j = 0; j < diagonal.size(); ++j) diagonal[j] = model.d[j] * s;
  json& objective = document["objective"];
  objective["linear"] = linear;
  objective["quadratic_diagonal"] = diagonal;
  objective["offset"] = model.offset * s;
  // Written only when Q has entries; read_objective treats the member as optional.
  if (!model.Q.values.empty()) {
    json& triples = objective["quadratic_sparse"] = json::array();
    // Walks Q row by row in its compressed layout: row i owns the entries from row_ptr[i] up to
    // row_ptr[i + 1]. Each entry is written as [i, column, value * s].
    for (std::int64_t i = 0; i < model.Q.rows; ++i)
      for (std::int64_t k = model.Q.row_ptr[i]; k < model.Q.row_ptr[i + 1]; ++k)
        triples.push_back(json::array({i, model.Q.col_idx[k], model.Q.values[k] * s}));
  }

  json& variables = document["variables"];
  // One entry per linear coefficient. variable_names, col_lower, col_upper and var_types are
  // indexed by the same j, so each must be at least c.size() long.
  for (std::size_t j = 0; j < model.c.size(); ++j)
    variables.push_back({{"name", model.variable_names[j]},
                         {"lb", bound_json(model.col_lower[j])},
                         {"ub", bound_json(model.col_upper[j])},
                         {"type", type_word(model.var_types[j])}});

  json& constraints = document["constraints"];
  for (std::size_t i = 0; i < model.row_names.size(); ++i) {
    json coefficients = json::object();
    // Coefficients are keyed by variable name, which read_json_model turns back into columns.
    for (std::int64_t k = model.A.row_ptr[i]; k < model.A.row_ptr[i + 1]; ++k)
      coefficients[model.variable_names[model.A.col_idx[k]]] = model.A.values[k];
    constraints.push_back({{"name", model.row_names[i]},
                           {"lb", bound_json(model.row_lower[i])},
                           {"ub", bound_json(model.row_upper[i])},
                           {"coefficients", std::move(coefficients)}});
  }
  return document;
}

namespace {

// What is known of a JSON model's size: the bytes of its file until the
// document has been parsed, then its numbers of variables and constraints.
struct JsonSize {
  // Zero bytes means the size is unknown; json_size_text then says only "JSON file".
  std::size_t bytes = 0;  // 0: not known
  bool parsed = false;
  std::size_t variables = 0;
  std::size_t constraints = 0;
};

// The number of elements of document[key] when it is an array or an object.
std::size_t members(const json& document, const char* key) {
  // A document that is not an object, or a member that is absent or scalar, counts as 0. This lets
  // the counts be taken before anything is validated.
  if (!document.is_object()) return 0;
  const auto found = document.find(key);
  return found != document.end() && found->is_structured() ? found->size() : 0;
}

std::string json_size_text(const JsonSize& size) {
  // Once parsing has finished, the counts are reported in place of the byte size.
  if (size.parsed)
    return "JSON file with " + std::to_string(size.variables) + " variables and " +
           std::to_string(size.constraints) + " constraints";
  if (size.bytes > 0) return "JSON file of " + std::to_string(size.bytes) + " bytes";
  return "JSON file";
}

Model read_json_model(std::istream& input, JsonSize& size) {
  // If the parser runs out of memory, the partial value is emptied by release_json before
  // rethrowing. Its destruction during unwinding then asks for no further memory.
  json document = parse_json_quoting_briefly([&] {
    json value;
    try {
      input >> value;
    } catch (const std::bad_alloc&) {
      release_json(value);  // what the parser had built
      throw;
    }
    return value;
  });
  // From here on, every exit empties the document: a return, a validation error or a failed
  // allocation.
  const ReleasedJson release(document);
  // Recorded before any member is validated, so a later out-of-memory report can state the model's
  // size.
  size.variables = members(document, "variables");
  size.constraints = members(document, "constraints");
  size.parsed = true;

  Model model;
  model.name = document.value("name", std::string("model"));
  set_objective_sense(model, document.value("sense", std::string("min")));

  std::unordered_map<std::string, std::int64_t> columns;
  // Variables are read first because the constraints resolve coefficient names through the columns
  // map.
  for (const json& variable : document.at("variables")) {
    const auto name = variable.at("name").get<std::string>();
    // Duplicates are rejected before add_variable, which keeps each name tied to exactly one
    // column.
    if (columns.count(name) != 0) throw std::runtime_error("Duplicate variable");
    const std::int64_t j = add_variable(model, name);
    columns.emplace(name, j);
    // An absent lb means 0, but an explicit null lb means -inf. An ub that is absent or null means
    // +inf.
    model.col_lower[j] = parse_json_bound(member_or(variable, "lb", 0), -kInf);
    model.col_upper[j] = parse_json_bound(member_or(variable, "ub"), kInf);
    // The type is applied after the bounds, so the binary clipping works on the parsed bounds.
    apply_type(model, j, variable.value("type", std::string("continuous")));
  }

  read_objective(document.at("objective"), model);

  std::vector<Entry> triplets;
  for (const json& constraint : document.at("constraints")) {
    // i is the index of the row about to be added. An unnamed third constraint, for example,
    // becomes "r2".
    const auto i = static_cast<std::int64_t>(model.row_names.size());
    model.row_names.push_back(constraint.value("name", "r" + std::to_string(i)));
    model.row_lower.push_back(parse_json_bound(member_or(constraint, "lb"), -kInf));
    model.row_upper.push_back(parse_json_bound(member_or(constraint, "ub"), kInf));
    const json& coefficients = constraint.at("coefficients");
    for (auto entry = coefficients.begin(); entry != coefficients.end(); ++entry) {
      const auto column = columns.find(entry.key());
      // Every coefficient must name a declared variable.
      if (column == columns.end()) throw std::runtime_error("Unknown variable: " + excerpt(entry.key()));
      triplets.push_back({i, column->second, entry.value().get<double>()});
    }
  }
  // A has one row per constraint and one column per declared variable.
  model.A = Sparse::build(static_cast<std::int64_t>(model.row_names.size()),
                          static_cast<std::int64_t>(model.variable_names.size()),
                          std::move(triplets));
  finalize_model(model);
  return model;
}

}  // namespace

Model model_from_json(std::istream& input) {
  JsonSize size;
  // Taken before parsing, so a failure during parsing can still report the file's size.
  size.bytes = remaining_bytes(input);
  // The text lambda reads size by reference, so it describes whichever stage read_json_model had
  // reached.
  return read_within_memory([&] { return read_json_model(input, size); },
                            [&] { return json_size_text(size); });
}

}  // namespace movarek
