#include "verify/certificate_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <utility>

#include "movarek/certificate.hpp"
#include "verify/canonical_model.hpp"
#include "verify/certificate_replay.hpp"
#include "verify/problem_class.hpp"
#include "verify/document_text.hpp"
#include "verify/side_task.hpp"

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

// {names[i]: values[i]} for the members `keys` when both have the same
// nonzero length, otherwise {}; named_vector_json's text. `numbers` holds
// the texts of the values in that case.
void write_named_vector(JsonStream& out, const NumberTexts& numbers,
                        const std::vector<std::string>& names, const DocumentKeys& keys) {
  out.begin_object();
  if (!numbers.ends.empty() && numbers.ends.size() == names.size())
    for (const std::size_t i : keys.indices) {
      out.key(names[i]);
      out.literal(numbers[i]);
    }
  out.end_object();
}

// The name order and the members of the name-keyed vectors, kept alive by
// the parts until the document is written.
struct CertificateNames {
  std::shared_ptr<const NameOrder> order;
  DocumentKeys columns;
  DocumentKeys rows;
};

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

CertificateDigest start_certificate_digest(const Model& model) {
  auto order = std::make_shared<const NameOrder>(name_order(model));
  auto fingerprint = run_beside([&model, order] { return canonical_fingerprint(model, *order); });
  return {std::move(order), std::move(fingerprint)};
}

StreamedDocument certificate_document(const Model& model, const Result& result,
                                      const Options& options, bool validated,
                                      const CertificateDigest* started,
                                      NumberTextCache* numbers) {
  if (!validated) model.validate();
  // The canonical model's digest, the longest step, runs beside the replay
  // and the formatting of the candidates' numbers (or has been started
  // earlier still by the caller).
  const CertificateDigest canonical = started ? *started : start_certificate_digest(model);
  const std::shared_future<std::string>& fingerprint = canonical.fingerprint;
  const auto keys = std::make_shared<CertificateNames>();
  keys->order = canonical.order;
  keys->columns = document_keys(model.variable_names, keys->order->columns);
  keys->rows = document_keys(model.row_names, keys->order->rows);
  StreamedDocument doc;
  // The texts of a vector's numbers are formatted once for both the payload
  // digest and the document, after the replay (which then reuses the memory
  // freed before it), unless the caller's cache has them.
  NumberTextCache own_numbers;
  NumberTextCache& cache = numbers ? *numbers : own_numbers;
  std::vector<std::pair<const std::vector<double>*, std::shared_ptr<const NumberTexts>*>>
      unformatted;
  const auto named = [&doc, &keys, &unformatted](const std::vector<double>& values,
                                                 const std::vector<std::string>& names,
                                                 bool by_column) {
    auto texts = std::make_shared<std::shared_ptr<const NumberTexts>>(
        std::make_shared<const NumberTexts>());
    if (!values.empty() && values.size() == names.size())
      unformatted.emplace_back(&values, texts.get());
    return doc.part([texts, &names, keys, by_column](JsonStream& out) {
      write_named_vector(out, **texts, names, by_column ? keys->columns : keys->rows);
    });
  };
  doc.tree = {
      {"certificate_schema_version", "1.0"},
      {"solver", "PELMORIX"},
      {"solver_version", "0.2.2"},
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
  json& tree = doc.tree;
  if (result.dual_ray.empty()) {
    tree["kind"] = "solution";
    tree["primal"] = named(result.primal, model.variable_names, true);
    tree["dual"] = named(result.dual, model.row_names, false);
    tree["objective"] = plain(model.sense * result.accuracy.objective);
  } else {
    tree["kind"] = "infeasibility";
    tree["ray"] = named(result.dual_ray, model.row_names, false);
  }
  if (model.is_mip() && finite(result.best_bound) && finite(result.relative_gap))
    tree["solver_bound_telemetry"] = {{"canonical_global_bound", result.best_bound},
                                      {"relative_gap", result.relative_gap}};
  tree["git_commit"] = build_commit();
  // The certificate carries the model's own digest, so it matches (a digest
  // that failed raises below, when it is read).
  try {
    tree["verification"] = replay_written_certificate(
        model, tree, true,
        {&result.primal, &result.dual, &result.dual_ray, keys->columns.distinct,
         keys->rows.distinct});
  } catch (const std::exception& error) {
    tree["verification"] = {{"valid", false}, {"status", "INVALID"}, {"reason", error.what()}};
  }
  for (const auto& [values, texts] : unformatted) *texts = cache.of(*values);
  tree["model_fingerprint"] = fingerprint.get();
  tree["verification_evidence"] = {{"tree_optimality_replayed", false}};
  // The payload digest over the compact text of everything written so far.
  Sha256 digest;
  JsonStream payload(-1, Utf8Handling::replace);
  payload.digest_into(digest);
  payload.value(tree, doc.parts);
  payload.finish();
  tree["payload_sha256"] = digest.hex();
  return doc;
}

std::string certificate_json(const Model& model, const Result& result, const Options& options) {
  return document_text(certificate_document(model, result, options), 2, Utf8Handling::replace);
}

std::string validated_certificate_json(const Model& model, const Result& result,
                                       const Options& options, std::string_view end,
                                       const CertificateDigest* started,
                                       NumberTextCache* numbers) {
  return document_text(certificate_document(model, result, options, true, started, numbers), 2,
                       Utf8Handling::replace, end);
}

}  // namespace movarek
