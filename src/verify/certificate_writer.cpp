#include "verify/certificate_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include "movarek/certificate.hpp"
#include "verify/certificate_replay.hpp"
#include "verify/problem_class.hpp"
#include "verify/document_text.hpp"

#ifndef PELMORIX_GIT_COMMIT
#define PELMORIX_GIT_COMMIT "0000000000000000000000000000000000000000"
#endif

namespace movarek {

namespace {

using nlohmann::json;

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// A plain floating number, or null when it is not finite. Held as null in
// memory too, so that the writer's replay reads what a checker parses.
json plain(double v) { return finite(v) ? json(v) : json(nullptr); }

json configuration_json(const Result& result, const Options& o) {
  return {{"backend", result.backend},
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
}

}  // namespace

const char* build_commit() { return PELMORIX_GIT_COMMIT; }

json named_vector_json(const std::vector<double>& values, const std::vector<std::string>& names) {
  json out = json::object();
  if (values.empty() || values.size() != names.size()) return out;
  for (std::size_t i = 0; i < values.size(); ++i) out[document_string(names[i])] = plain(values[i]);
  return out;
}

std::string payload_digest(json document) {
  document.erase("payload_sha256");
  document.erase("timestamp");
  return sha256_hex(document_dump(document));
}

std::string certificate_json(const Model& model, const Result& result, const Options& options) {
  json doc = {
      {"certificate_schema_version", "1.0"},
      {"solver", "PELMORIX"},
      {"solver_version", "0.2.2"},
      {"model_fingerprint", certificate_fingerprint(model)},
      {"dimensions",
       {{"variables", static_cast<std::uint64_t>(model.c.size())},
        {"constraints", static_cast<std::uint64_t>(model.row_lower.size())},
        {"nonzeros", static_cast<std::uint64_t>(model.A.values.size())}}},
      {"problem_type", problem_class(model)},
      {"objective_sense", model.sense == 1.0 ? "min" : "max"},
      {"termination_status", result.status},
      {"configuration", configuration_json(result, options)},
      {"tolerances",
       {{"feasibility", plain(std::min(options.tol, 1e-6))},
        {"integrality", plain(std::min(options.integer_tol, 1e-6))},
        {"gap", plain(std::min(options.mip_gap, 1e-4))}}},
  };
  if (result.dual_ray.empty()) {
    doc["kind"] = "solution";
    doc["primal"] = named_vector_json(result.primal, model.variable_names);
    doc["dual"] = named_vector_json(result.dual, model.row_names);
    doc["objective"] = plain(model.sense * result.accuracy.objective);
  } else {
    doc["kind"] = "infeasibility";
    doc["ray"] = named_vector_json(result.dual_ray, model.row_names);
  }
  if (model.is_mip() && finite(result.best_bound) && finite(result.relative_gap))
    doc["solver_bound_telemetry"] = {{"canonical_global_bound", result.best_bound},
                                     {"relative_gap", result.relative_gap}};
  doc["git_commit"] = build_commit();
  try {
    doc["verification"] = replay_verification(model, doc);
  } catch (const std::exception& error) {
    doc["verification"] = {{"valid", false}, {"status", "INVALID"}, {"reason", error.what()}};
  }
  doc["verification_evidence"] = {{"tree_optimality_replayed", false}};
  doc["payload_sha256"] = payload_digest(doc);
  return document_dump(doc, 2);
}

}  // namespace movarek
