// A model held in memory across JSON requests: "solve" (with warm starts
// from the last usable result), "update" (named bounds and objective
// coefficients) and "verify_certificate".
//
// The dispatcher is defined here, in the header, so that every program built
// from it runs the same code; everything it calls is exported from
// libpelmorix_c or defined inline.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "movarek/certificate.hpp"
#include "movarek/documents.hpp"
#include "movarek/excerpt.hpp"
#include "movarek/formats.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"
#include "movarek/solver.hpp"
#include "movarek/stop.hpp"

namespace movarek {

// Members an "update" request may carry.
inline constexpr std::array<std::string_view, 4> session_update_settings{"action", "rows",
                                                                         "variables", "objective"};
// Members a "solve" request (and any action other than "update" and
// "verify_certificate") may carry.
inline constexpr std::array<std::string_view, 8> session_solve_settings{
    "action", "device", "method", "time_limit", "tol", "threads", "iterations", "warm_start"};
// The order in which an "update" applies its sections.
inline constexpr std::array<std::string_view, 3> session_update_sections{"rows", "variables",
                                                                         "objective"};
// The deepest a request may nest: a value inside more arrays and objects
// than this is refused (the request itself lies inside none).
inline constexpr int session_request_depth_limit = 64;

namespace session_detail {

using json = nlohmann::json;

[[noreturn]] inline void refuse_deep_request() {
  throw std::runtime_error("Request nesting deeper than " +
                           std::to_string(session_request_depth_limit) + " levels");
}

// Whether some value of `value` lies inside more than `limit` arrays and
// objects. Walks with a stack of its own, so that no depth of nesting
// reaches code that recurses.
inline bool nested_deeper_than(const json& value, int limit) {
  std::vector<std::pair<const json*, int>> open{{&value, 0}};
  while (!open.empty()) {
    const auto [container, depth] = open.back();
    open.pop_back();
    if (!container->is_structured() || container->empty()) continue;
    if (depth >= limit) return true;  // its members lie one deeper
    for (const json& member : *container)
      if (member.is_structured()) open.emplace_back(&member, depth + 1);
  }
  return false;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, const std::string& key) {
  return std::find(table.begin(), table.end(), key) != table.end();
}

[[noreturn]] inline void setting_out_of_range(const char* name) {
  throw std::runtime_error(std::string("Session setting out of range: ") + name);
}

// A floating setting truncated toward zero. Refuses, naming the setting, a
// value whose truncation lies outside Integer (NaN and infinities included),
// so that no conversion is undefined.
template <class Integer>
Integer truncated_setting(double value, const char* name) {
  const double whole = std::trunc(value);
  const double low = static_cast<double>(std::numeric_limits<Integer>::min());  // -2^(bits-1)
  if (!(whole >= low && whole < -low)) setting_out_of_range(name);
  return static_cast<Integer>(whole);
}

// An integer setting: an integer as it stands and a floating value
// truncated toward zero, either refused, naming the setting, when it lies
// outside Integer (never cut to its low bits); other values convert as the
// JSON library converts them to Integer, or raise its type error.
template <class Integer>
Integer integer_setting(const json& value, const char* name) {
  if (value.is_number_float()) return truncated_setting<Integer>(value.get<double>(), name);
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() >
        static_cast<std::uint64_t>(std::numeric_limits<Integer>::max()))
      setting_out_of_range(name);
  } else if (value.is_number_integer()) {
    const auto whole = value.get<std::int64_t>();
    if (whole < std::numeric_limits<Integer>::min() || whole > std::numeric_limits<Integer>::max())
      setting_out_of_range(name);
  }
  return value.get<Integer>();
}

// "threads": true is 1 and false 0, numbers as integer_setting reads them.
inline std::int32_t threads_setting(const json& request) {
  const auto found = request.find("threads");
  return found == request.end() ? 1 : integer_setting<std::int32_t>(*found, "threads");
}

// "iterations": numbers as integer_setting reads them; booleans are the
// JSON library's type error.
inline std::int64_t iterations_setting(const json& request) {
  const auto found = request.find("iterations");
  return found == request.end() ? 100000 : integer_setting<std::int64_t>(*found, "iterations");
}

// The options of a "solve" request: the record's defaults, then the
// request's settings with the session defaults (device "cpu", method
// "auto"), read in the order of session_solve_settings.
inline Options solve_options(const json& request) {
  Options options;
  options.device = request.value("device", std::string("cpu"));
  options.method = request.value("method", std::string("auto"));
  options.time_limit = request.value("time_limit", 60.0);
  options.tol = request.value("tol", 1e-6);
  options.threads = threads_setting(request);
  options.iteration_limit = iterations_setting(request);
  return options;
}

// Finds names of the model: the first equal name, by a scan for a few
// lookups and through a hash index built once for many.
class NameIndex {
 public:
  NameIndex(const std::vector<std::string>& names, std::size_t lookups) : names_(names) {
    if (lookups <= 8) return;
    for (std::size_t i = names.size(); i-- > 0;) index_[names[i]] = i;
  }

  // Throws "Unknown model name: " + excerpt(name) when the model has no
  // such name.
  std::size_t at(const std::string& name) const {
    if (index_.empty()) {
      const auto found = std::find(names_.begin(), names_.end(), name);
      if (found != names_.end()) return static_cast<std::size_t>(found - names_.begin());
    } else if (const auto found = index_.find(name); found != index_.end()) {
      return found->second;
    }
    throw std::runtime_error("Unknown model name: " + excerpt(name));
  }

 private:
  const std::vector<std::string>& names_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

// A number of an update: integers and floating numbers convert; every other
// type is the JSON library's type error.
inline double update_number(const json& value) { return value.get<double>(); }

inline bool finite(double value) { return std::fabs(value) <= std::numeric_limits<double>::max(); }

// The bound of an update entry: null is the infinite bound `open`.
inline double bound_value(const json& value, double open) {
  if (value.is_null()) return open;
  const double bound = update_number(value);
  if (!finite(bound)) throw std::runtime_error("Nonfinite bound");
  return bound;
}

inline void update_bounds(const json& section, const std::vector<std::string>& names,
                          std::vector<double>& lower, std::vector<double>& upper) {
  const double inf = std::numeric_limits<double>::infinity();
  const NameIndex index(names, section.size());
  for (const auto& [name, bounds] : section.items()) {
    const std::size_t at = index.at(name);
    if (!bounds.is_object()) throw std::runtime_error("Bounds must be an object");
    for (const auto& [key, value] : bounds.items()) {
      if (key == "lb")
        lower.at(at) = bound_value(value, -inf);
      else if (key == "ub")
        upper.at(at) = bound_value(value, inf);
      else
        throw std::runtime_error("Expected lb or ub");
    }
  }
}

inline void update_objective(const json& section, Model& model) {
  const NameIndex index(model.variable_names, section.size());
  for (const auto& [name, value] : section.items()) {
    const std::size_t at = index.at(name);
    const double coefficient = update_number(value);
    if (!finite(coefficient)) throw std::runtime_error("Nonfinite objective");
    model.c.at(at) = coefficient * model.sense;  // the model stores the objective times its sense
  }
}

// The model after an "update": a copy with the request's sections applied
// in the order rows, variables, objective, then validated. `model` itself is
// never touched, so a failing entry leaves nothing half applied.
inline Model updated_model(const Model& model, const json& request) {
  Model copy = model;
  for (const std::string_view section_name : session_update_sections) {
    const auto section = request.find(std::string(section_name));
    if (section == request.end()) continue;
    if (!section->is_object()) throw std::runtime_error("Updates must be named objects");
    if (section_name == "rows")
      update_bounds(*section, copy.row_names, copy.row_lower, copy.row_upper);
    else if (section_name == "variables")
      update_bounds(*section, copy.variable_names, copy.col_lower, copy.col_upper);
    else
      update_objective(*section, copy);
  }
  copy.validate();
  return copy;
}

}  // namespace session_detail

// One model and the last result worth reusing, answering JSON requests.
// Used by one thread at a time; it holds no lock of its own.
class Session {
 public:
  // The model every request works on; replaced whole by a successful "update".
  Model model;
  // The last "solve" result whose accuracy was finite (a default Result until
  // then): the warm start of the next "solve".
  Result last_result;
  // The compact text of the last answer the C interface handed out;
  // request() neither reads nor writes it.
  std::string response;

  // Reads the model with read_model and passes its errors on.
  explicit Session(const std::string& model_path) : model(read_model(model_path)) {}

  // Answers one request (a JSON object with a string "action"):
  //  - "verify_certificate": the report of verify_certificate_json for the
  //    member "certificate"; other members are ignored;
  //  - "update": {"fingerprint", "status": "UPDATED"} after applying the
  //    sections "rows" and "variables" ({name: {"lb", "ub"}}, null for an
  //    infinite bound) and "objective" ({name: value in the model's sense});
  //  - "solve": the result document with "verification_certificate" and
  //    "session" added, solved with the settings "device", "method",
  //    "time_limit", "tol", "threads", "iterations" and "warm_start". A
  //    barrier solve's large Newton factorisations take turns with those of
  //    other solves in the process, a stopped one finishing in the
  //    background included; the wait counts against "time_limit"
  //    (solve_barrier, engines.hpp).
  // Every failure throws and leaves the session as it was, except that a
  // "solve" clears `interrupted` once its settings are read. Messages of its
  // own: "Unknown session setting: " + key (checked before the action, so an
  // unknown action with an unknown key names the key), "Unknown session
  // action", "Updates must be named objects", "Unknown model name: " + name
  // (the key and the name quoted as excerpt() quotes them, so at most 83
  // bytes of a long one),
  // "Bounds must be an object", "Expected lb or ub", "Nonfinite bound",
  // "Nonfinite objective", "Session setting out of range: " + "threads" or
  // "iterations" for a value beyond the setting's integer type, and "Request
  // nesting deeper than 64 levels" (checked first) for a request with a value
  // inside more than session_request_depth_limit arrays and objects. Access
  // and type errors are the JSON library's; model, option and solve errors
  // pass through.
  nlohmann::json request(const nlohmann::json& request) {
    using nlohmann::json;
    if (session_detail::nested_deeper_than(request, session_request_depth_limit))
      session_detail::refuse_deep_request();
    const std::string action = request.at("action").get<std::string>();
    if (action == "verify_certificate")
      return json::parse(verify_certificate_json(model, request.at("certificate").dump()));

    const bool update = action == "update";
    for (const auto& [key, value] : request.items()) {
      const bool known = update ? session_detail::listed(session_update_settings, key)
                                : session_detail::listed(session_solve_settings, key);
      if (!known) throw std::runtime_error("Unknown session setting: " + excerpt(key));
    }
    if (update) {
      model = session_detail::updated_model(model, request);
      return {{"fingerprint", model.fingerprint()}, {"status", "UPDATED"}};
    }
    if (action != "solve") throw std::runtime_error("Unknown session action");
    return solve_request(request);
  }

 private:
  nlohmann::json solve_request(const nlohmann::json& request) {
    using nlohmann::json;
    Options options = session_detail::solve_options(request);
    if (request.value("warm_start", true)) {
      options.warm_start_primal = last_result.primal;
      options.warm_start_dual = last_result.dual;
      options.warm_start_basis = last_result.basis;
      options.warm_start_basis_fingerprint = last_result.basis_fingerprint;
    }
    // An interrupt that arrived before this solve belongs to an earlier one.
    interrupted.store(0, std::memory_order_relaxed);
    Result result = movarek::solve(model, options);
    json answer = json::parse(result_json(model, result));
    answer["verification_certificate"] = json::parse(certificate_json(model, result, options));
    answer["session"] = {{"model_retained", true},
                         {"warm_start_requested", request.value("warm_start", true)}};
    if (result.accuracy.finite) last_result = std::move(result);
    return answer;
  }
};

}  // namespace movarek
