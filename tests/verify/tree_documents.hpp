// The documents as they were first written: whole JSON trees built and then
// dumped, invalid UTF-8 in names written as U+FFFD (in the canonical model
// text that the fingerprint hashes, as \u00xx per byte). They are the
// reference that the streamed writers must match byte for byte.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "movarek/certificate.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"
#include "verify/certificate_replay.hpp"
#include "verify/certificate_writer.hpp"
#include "verify/document_text.hpp"
#include "verify/problem_class.hpp"

namespace movarek::testing::tree {

using nlohmann::json;

// Any value whose magnitude is at most the largest double passes; infinities fail, and NaN fails
// because every comparison with it is false.
inline bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// A finite double as a JSON floating number, anything else as null.
inline json plain(double v) { return finite(v) ? json(v) : json(nullptr); }

// Zero sums are left out, and because the map keeps names sorted the members come out in name
// order.
inline json name_keyed(const std::map<std::string, double>& sums) {
  json out = json::object();
  for (const auto& [name, value] : sums)
    if (value != 0.0) out[name] = number_json(value);
  return out;
}

// Walks one compressed row between row_ptr[row] and row_ptr[row + 1] and adds each value under its
// column's name, so entries whose columns share a name add into one sum.
inline void add_row(const Sparse& matrix, std::int64_t row, const std::vector<std::string>& names,
                    std::map<std::string, double>& sums) {
  for (std::int64_t k = matrix.row_ptr[row]; k < matrix.row_ptr[row + 1]; ++k)
    sums[names[matrix.col_idx[k]]] += matrix.values[k];
}

// Every member is keyed by name, so the canonical text depends on the names and not on column or
// row order: variables hold [lower, upper, cost, type as int32], quadratic holds each column's row
// of d plus Q, and rows hold [lower, upper, coefficients by name].
inline json canonical_model(const Model& model) {
  const std::vector<std::string>& names = model.variable_names;
  json variables = json::object();
  json quadratic = json::object();
  for (std::size_t j = 0; j < model.c.size(); ++j) {
    variables[names[j]] = {number_json(model.col_lower[j]), number_json(model.col_upper[j]),
                           number_json(model.c[j]), static_cast<std::int32_t>(model.var_types[j])};
    // The diagonal starts at d[j] under the column's own name, and Q's row adds into it, so a
    // Q(j,j) of 2 with d[j] of 1 is written as 3.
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
  // The sense is written as a plain number, not through number_json.
  return {{"variables", variables},
          {"rows", rows},
          {"quadratic", quadratic},
          {"offset", number_json(model.offset)},
          {"sense", model.sense}};
}

// A key of the canonical model text: the library's own text of a name that
// is valid UTF-8; in any other name every character as the library writes
// it, and as \u00xx every byte that begins none (no one to four bytes from
// it that the library takes for text).
inline std::string canonical_key(const std::string& name) {
  // dump throws type_error on text that is not valid UTF-8; a successful dump always includes the
  // two quote marks, so an empty string can only mean failure.
  const auto library_text = [](const std::string& text) {
    try {
      return json(text).dump();
    } catch (const json::type_error&) {
      return std::string();
    }
  };
  // A name that is valid UTF-8 as a whole keeps the library's own text, quotes included.
  if (std::string whole = library_text(name); !whole.empty()) return whole;
  std::string out = "\"";
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = 1;
    std::string character;
    // Tries prefixes of one to four bytes from the current position and stops at the shortest one
    // the library accepts as text.
    for (; length <= 4 && at + length <= name.size(); ++length)
      if (!(character = library_text(name.substr(at, length))).empty()) break;
    if (!character.empty()) {
      // Drops the surrounding quotes of the library's text and keeps only the escaped character.
      out.append(character, 1, character.size() - 2);
      at += length;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(name[at]));
      out += escape;
      ++at;
    }
  }
  return out + "\"";
}

// The compact text of a canonical model document with its keys written by
// canonical_key: the text the certificate fingerprint is taken over.
inline std::string canonical_text(const json& value) {
  // Scalars use the library's compact dump; objects and arrays are rebuilt here so their keys can
  // go through canonical_key, still with no spaces.
  if (!value.is_structured()) return value.dump();
  const bool object = value.is_object();
  std::string out = object ? "{" : "[";
  for (const auto& item : value.items()) {
    // The buffer holds only the opening bracket until the first member, so every member but the
    // first gets a comma before it.
    if (out.size() > 1) out += ',';
    if (object) out += canonical_key(item.key()) + ":";
    out += canonical_text(item.value());
  }
  return out + (object ? "}" : "]");
}

inline std::string canonical_text(const Model& model) {
  return canonical_text(canonical_model(model));
}

// validate runs first, so a model it refuses throws before anything is hashed.
inline std::string certificate_fingerprint(const Model& model) {
  model.validate();
  return sha256_hex(canonical_text(model));
}

inline json numbers(const std::vector<double>& values) {
  json out = json::array();
  for (double v : values) out.push_back(plain(v));
  return out;
}

// Builds the result document as one tree: the objective is the accuracy objective times the sense,
// or null when accuracy is not finite, and non-finite floating measures become null through plain.
inline json result_tree(const Model& model, const Result& r) {
  json doc = {
      {"solver", "PELMORIX"},
      {"version", "0.2.2"},
      {"status", r.status},
      {"message", r.message},
      {"problem_type", problem_class(model)},
      {"model",
       {{"name", model.name},
        {"variable_names", model.variable_names},
        {"row_names", model.row_names},
        {"fingerprint", model.fingerprint()},
        {"rows", model.A.rows},
        {"columns", model.A.cols},
        {"nonzeros", static_cast<std::uint64_t>(model.A.values.size())}}},
      {"objective", r.accuracy.finite ? json(r.accuracy.objective * model.sense) : json(nullptr)},
      {"accuracy",
       {{"finite", r.accuracy.finite},
        {"primal_residual", plain(r.accuracy.primal_residual)},
        {"dual_residual", plain(r.accuracy.dual_residual)},
        {"relative_gap", plain(r.accuracy.relative_gap)},
        {"kkt_error", plain(r.accuracy.kkt_error)},
        {"integrality", plain(r.accuracy.integrality)},
        {"primal_absolute", plain(r.accuracy.primal_absolute)},
        {"dual_absolute", plain(r.accuracy.dual_absolute)},
        {"complementarity", plain(r.accuracy.complementarity)},
        {"dual_bound", plain(r.accuracy.dual_bound)}}},
      {"performance",
       {{"total_seconds", plain(r.total_seconds)},
        {"preprocess_seconds", plain(r.preprocess_seconds)},
        {"transfer_setup_seconds", plain(r.transfer_setup_seconds)},
        {"iteration_seconds", plain(r.iteration_seconds)},
        {"verification_seconds", plain(r.verification_seconds)},
        {"operator_norm_estimate", plain(r.operator_norm_estimate)},
        {"iterations", r.iterations},
        {"restarts", r.restarts},
        {"rejected_steps", r.rejected_steps},
        {"weight_updates", r.weight_updates},
        {"polishing_iterations", r.polishing_iterations},
        {"polishing_attempts", r.polishing_attempts},
        {"monitor_checks", r.monitor_checks},
        {"host_candidate_checks", r.host_candidate_checks},
        {"skipped_candidate_checks", r.skipped_candidate_checks}}},
      {"hardware", {{"backend", r.backend}, {"device", r.device}, {"precision", "FP64"}}},
      {"presolve",
       {{"removed_rows", r.removed_rows},
        {"removed_columns", r.removed_columns},
        {"bounds_tightened", r.bounds_tightened}}},
      {"primal", numbers(r.primal)},
      {"dual", numbers(r.dual)},
      {"selection",
       {{"method", r.method},
        {"relaxation_method", r.relaxation_method},
        {"device", r.backend},
        {"reason", r.reason},
        {"estimated_gpu_bytes", plain(r.estimated_gpu_bytes)}}},
      {"gpu_execution",
       {{"index_bits", r.index_bits},
        {"cuda_graphs", r.cuda_graphs},
        {"matrix_precision", r.matrix_precision}}},
  };
  // basis and certificate members appear only when their vectors are non-empty, and the mip member
  // only for models that is_mip reports as mixed-integer.
  if (!r.basis.empty()) doc["basis"] = {{"indices", r.basis}, {"fingerprint", r.basis_fingerprint}};
  if (!r.dual_ray.empty())
    doc["certificate"] = {{"kind", "BOX_ROW_FARKAS"},
                          {"dual_ray", numbers(r.dual_ray)},
                          {"verified_margin", plain(r.verified_margin)}};
  if (model.is_mip())
    doc["mip"] = {
        {"nodes", r.nodes},
        {"nodes_remaining", r.nodes_remaining},
        {"strong_branch_probes", r.strong_branch_probes},
        {"cuts_added", r.cuts_added},
        {"cut_rounds", r.cut_rounds},
        {"local_cuts_added", r.local_cuts_added},
        {"conflicts_learned", r.conflicts_learned},
        {"conflicts_pruned", r.conflicts_pruned},
        {"bound_conflicts_learned", r.bound_conflicts_learned},
        {"bound_conflicts_pruned", r.bound_conflicts_pruned},
        {"local_branching_calls", r.local_branching_calls},
        {"pump_rounds", r.pump_rounds},
        {"rins_calls", r.rins_calls},
        {"heuristic_nodes", r.heuristic_nodes},
        {"bounds_tightened", r.bounds_tightened},
        {"best_bound", finite(r.best_bound) ? json(r.best_bound * model.sense) : json(nullptr)},
        {"relative_gap", plain(r.relative_gap)}};
  return doc;
}

// Dumped with an indent of two, through the same document_dump the certificate uses.
inline std::string result_json(const Model& model, const Result& result) {
  return document_dump(result_tree(model, result), 2);
}

// Builds the certificate document: run configuration, dimensions, capped tolerances, then either
// the named solution or the infeasibility ray, optional bound telemetry, a replayed verification
// and a digest of the whole payload.
inline json certificate_tree(const Model& model, const Result& result, const Options& o) {
  const json configuration = {{"backend", result.backend},
                              {"method", o.method},
                              {"scaling", o.scaling},
                              {"solver_tolerance", plain(o.tol)},
                              {"presolve", o.presolve},
                              {"scaling_passes", o.scaling_passes},
                              {"restart", o.restart},
                              {"adaptive", o.adaptive},
                              {"branching", o.branching},
                              {"node_selection", o.node_selection},
                              {"iteration_limit", o.iteration_limit},
                              {"node_limit", o.node_limit},
                              {"time_limit", plain(o.time_limit)},
                              {"threads", o.threads},
                              {"cuts", o.cuts},
                              {"polishing", o.polishing},
                              {"matrix_precision", o.matrix_precision},
                              {"primal_weight", o.primal_weight}};
  // Each reported tolerance is capped: a tol of 1e-4 is reported as 1e-6, while 1e-8 stays 1e-8;
  // the integrality cap is also 1e-6 and the gap cap 1e-4.
  json doc = {
      {"certificate_schema_version", "1.0"},
      {"solver", "PELMORIX"},
      {"solver_version", "0.2.2"},
      {"model_fingerprint", tree::certificate_fingerprint(model)},
      {"dimensions",
       {{"variables", static_cast<std::uint64_t>(model.c.size())},
        {"constraints", static_cast<std::uint64_t>(model.row_lower.size())},
        {"nonzeros", static_cast<std::uint64_t>(model.A.values.size())}}},
      {"problem_type", problem_class(model)},
      {"objective_sense", model.sense == 1.0 ? "min" : "max"},
      {"termination_status", result.status},
      {"configuration", configuration},
      {"tolerances",
       {{"feasibility", plain(std::min(o.tol, 1e-6))},
        {"integrality", plain(std::min(o.integer_tol, 1e-6))},
        {"gap", plain(std::min(o.mip_gap, 1e-4))}}},
  };
  // An empty dual ray selects a "solution" document with named primal, dual and objective; any ray
  // selects "infeasibility" with only the named ray.
  if (result.dual_ray.empty()) {
    doc["kind"] = "solution";
    doc["primal"] = named_vector_json(result.primal, model.variable_names);
    doc["dual"] = named_vector_json(result.dual, model.row_names);
    doc["objective"] = plain(model.sense * result.accuracy.objective);
  } else {
    doc["kind"] = "infeasibility";
    doc["ray"] = named_vector_json(result.dual_ray, model.row_names);
  }
  // Telemetry is added only for mixed-integer models whose best bound and relative gap are both
  // finite.
  if (model.is_mip() && finite(result.best_bound) && finite(result.relative_gap))
    doc["solver_bound_telemetry"] = {{"canonical_global_bound", result.best_bound},
                                     {"relative_gap", result.relative_gap}};
  doc["git_commit"] = build_commit();
  // The replay reads the document built so far; any exception it throws becomes an INVALID
  // verification carrying the message instead of leaving this function.
  try {
    doc["verification"] = replay_verification(model, doc);
  } catch (const std::exception& error) {
    doc["verification"] = {{"valid", false}, {"status", "INVALID"}, {"reason", error.what()}};
  }
  doc["verification_evidence"] = {{"tree_optimality_replayed", false}};
  // The digest is taken last, over every member added before it, verification included.
  doc["payload_sha256"] = payload_digest(doc);
  return doc;
}

inline std::string certificate_json(const Model& model, const Result& result,
                                    const Options& options) {
  return document_dump(certificate_tree(model, result, options), 2);
}

}  // namespace movarek::testing::tree
