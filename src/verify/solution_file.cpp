#include "verify/solution_file.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "formats/file_writer.hpp"
#include "formats/input_file.hpp"
#include "formats/json_errors.hpp"
#include "movarek/documents.hpp"
#include "verify/document_text.hpp"

namespace movarek {

namespace {

using nlohmann::json;

// The JSON library's own type error for a value of the wrong kind, so that a
// mistyped member reads the same whichever accessor met it.
[[noreturn]] void wrong_type(const char* expected, const json& value) {
  throw json::type_error::create(302, std::string("type must be ") + expected + ", but is " +
                                          value.type_name(),
                                 &value);
}

// An array of JSON numbers; null, booleans and strings are refused.
std::vector<double> read_numbers(const json& value) {
  if (!value.is_array()) wrong_type("array", value);
  std::vector<double> out;
  out.reserve(value.size());
  for (const json& element : value) {
    if (!element.is_number()) wrong_type("number", element);
    out.push_back(element.get<double>());
  }
  return out;
}

// A basis index: an integral JSON number within the signed 64-bit range.
// A floating value is never rounded or clamped into range.
std::int64_t read_index(const json& element) {
  if (!element.is_number()) wrong_type("number", element);
  if (element.is_number_integer() && !element.is_number_unsigned())
    return element.get<std::int64_t>();
  if (element.is_number_unsigned()) {
    const auto v = element.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
  } else {
    const double v = element.get<double>();
    // [-2^63, 2^63): both ends are exact doubles.
    if (std::isfinite(v) && std::floor(v) == v && v >= -9223372036854775808.0 &&
        v < 9223372036854775808.0)
      return static_cast<std::int64_t>(v);
  }
  throw std::runtime_error("Invalid basis index: " + element.dump());
}

// The names as a document written for this model holds them.
json document_names(const std::vector<std::string>& names) {
  json out = json::array();
  for (const std::string& name : names) out.push_back(document_string(name));
  return out;
}


// The Result of a solution document already parsed, checked against the
// model as read_solution checks it.
Result solution_from_document(const Model& model, const json& doc, bool allow_model_change) {
  const json& described = doc.at("model");
  if (described.at("fingerprint") != json(model.fingerprint())) {
    if (!allow_model_change)
      throw std::runtime_error(
          "Solution/model fingerprint mismatch; parametric solves require --allow-model-change");
    if (described.at("variable_names") != document_names(model.variable_names) ||
        described.at("row_names") != document_names(model.row_names))
      throw std::runtime_error("Warm-start row/variable names or ordering mismatch");
  }

  Result result;
  result.primal = read_numbers(doc.at("primal"));
  result.dual = read_numbers(doc.at("dual"));
  result.status = doc.at("status").get<std::string>();
  if (doc.contains("basis")) {
    const json& basis = doc.at("basis");
    const json& indices = basis.at("indices");
    if (!indices.is_array()) wrong_type("array", indices);
    result.basis.reserve(indices.size());
    for (const json& element : indices) result.basis.push_back(read_index(element));
    result.basis_fingerprint = basis.at("fingerprint").get<std::string>();
  }
  if (doc.contains("objective")) {
    const json& objective = doc.at("objective");
    if (objective.is_number()) {
      result.accuracy.objective = model.sense * objective.get<double>();
    } else if (result.status == "OPTIMAL") {
      throw std::runtime_error("Claimed optimal objective must be finite and numeric");
    }
  }
  if (doc.contains("certificate")) {
    const json& certificate = doc.at("certificate");
    if (certificate.at("kind") != json("BOX_ROW_FARKAS"))
      throw std::runtime_error("Unsupported certificate kind");
    result.dual_ray = read_numbers(certificate.at("dual_ray"));
  }
  return result;
}

}  // namespace

void write_solution(const Model& model, const Result& result, const std::string& path) {
  const std::string text = result_json(model, result) + "\n";
  write_file(path, text, {"Cannot write solution", "Cannot write " + path});
}

Result read_solution(const Model& model, const std::string& path, bool allow_model_change) {
  std::ifstream in;
  if (!open_input_file(in, path)) throw std::runtime_error("Cannot open solution: " + path);
  const json doc = parse_json_quoting_briefly([&] {
    json value;
    in >> value;
    return value;
  });
  return solution_from_document(model, doc, allow_model_change);
}

Result read_solution_text(const Model& model, std::string_view text, bool allow_model_change) {
  const json doc = parse_json_quoting_briefly([&] {
    // The first value only, as the stream form reads it: later text is left.
    json value;
    nlohmann::detail::json_sax_dom_parser<json> builder(value);
    json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, false);
    return value;
  });
  return solution_from_document(model, doc, allow_model_change);
}

}  // namespace movarek
