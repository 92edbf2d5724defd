#include "cli/solve_command.hpp"

#include <future>
#include <stdexcept>
#include <string_view>

#include "cli/analysis.hpp"
#include "formats/file_writer.hpp"
#include "movarek/certificate.hpp"
#include "movarek/documents.hpp"
#include "movarek/solver.hpp"
#include "verify/document_text.hpp"
#include "verify/certificate_writer.hpp"
#include "verify/result_document.hpp"
#include "verify/side_task.hpp"

namespace movarek {

namespace {

using nlohmann::json;

std::string indented_text(const json& document) { return document_dump(document, 2) + "\n"; }

void print(std::ostream& out, const std::string& text) {
  out << text;
  out.flush();
  if (!out) throw std::runtime_error("Cannot write standard output");
}

json configuration_json(const Options& o) {
  return {{"scaling", o.scaling},
          {"branching", o.branching},
          {"node_selection", o.node_selection},
          {"scaling_passes", o.scaling_passes},
          {"cuts_enabled", o.cuts},
          {"primal_heuristic", o.primal_heuristic},
          {"precision", o.matrix_precision},
          {"tolerance", o.tol},
          {"time_limit_seconds", o.time_limit},
          {"iteration_limit", o.iteration_limit},
          {"node_limit", o.node_limit}};
}

json options_json(const Options& o) {
  return {{"tolerance", o.tol},
          {"time_limit", o.time_limit},
          {"iteration_limit", o.iteration_limit},
          {"threads", o.threads},
          {"scaling_passes", o.scaling_passes},
          {"scaling", o.scaling},
          {"method", o.method},
          {"branching", o.branching},
          {"node_selection", o.node_selection},
          {"primal_weight", o.primal_weight},
          {"power_iterations", o.power_iterations},
          {"cuda_graphs", o.cuda_graphs},
          {"gpu_monitor", o.gpu_monitor},
          {"gpu_indices", o.gpu_indices},
          {"matrix_precision", o.matrix_precision},
          {"polishing", o.polishing},
          {"cuts", o.cuts},
          {"primal_heuristic", o.primal_heuristic},
          {"restart", o.restart},
          {"adaptive", o.adaptive}};
}

}  // namespace

SolveTexts solve_texts(const Model& model, const Result& result, const Options& options,
                       double parse_seconds) {
  SolveTexts texts;
  // The certificate's digest of the canonical model text, the longest step
  // of all, starts first and runs beside the result document.
  const CertificateDigest digest = start_certificate_digest(model);
  // The model's fingerprint hashes every byte of the model's numbers, one
  // after another: it is taken once, beside the writing of the document,
  // and the members that hold it wait for it.
  const std::shared_future<std::string> fingerprint =
      run_beside([&model] { return model.fingerprint(); });
  const auto write_fingerprint = [&fingerprint](JsonStream& out) {
    out.string(fingerprint.get());
  };
  // The primal and dual numbers are formatted once for both documents.
  NumberTextCache numbers;
  StreamedDocument document =
      result_document(model, result, [&fingerprint] { return fingerprint.get(); }, &numbers);
  json& tree = document.tree;
  tree["performance"]["parse_seconds"] = parse_seconds;
  tree["selection"]["requested_method"] = options.method;
  tree["selection"]["automatic"] = options.method == "auto" || options.device == "auto";
  tree["selection"]["configuration"] = configuration_json(options);
  tree["performance"]["end_to_end_seconds"] = parse_seconds + result.total_seconds;
  tree["options"] = options_json(options);
  tree["verification_evidence"] = {
      {"model_fingerprint", document.part(write_fingerprint)},
      {"tolerance", options.tol},
      {"scope", model.is_mip() ? "incumbent feasibility; tree bound is solver telemetry"
                               : "original-space KKT and dual bound"},
      {"independent_final_check", result.accuracy.finite},
      {"tree_optimality_replayed", false}};
  // The certificate is built when the walk reaches it, after every member of
  // the result document before it, so a string that cannot be written is
  // met in the same order as when the result document was written first.
  tree["verification_certificate"] = document.part([&](JsonStream& out) {
    // solve() has validated the model before it began.
    texts.certificate = validated_certificate_json(model, result, options, "\n", &digest, &numbers);
    out.text_value(std::string_view(texts.certificate).substr(0, texts.certificate.size() - 1));
  });
  texts.document = document_text(document, 2, Utf8Handling::replace, "\n");
  return texts;
}

int run_solve(const Model& model, double parse_seconds, const CliSettings& settings,
              std::ostream& out) {
  if (settings.dry_run) {
    print(out, indented_text(analysis_json(model, settings.options)));
    return 0;
  }

  Options options = settings.options;
  if (!settings.warm_start_path.empty()) {
    const Result start =
        read_solution(model, settings.warm_start_path, settings.allow_model_change);
    options.warm_start_primal = start.primal;
    options.warm_start_dual = start.dual;
    options.warm_start_basis = start.basis;
    options.warm_start_basis_fingerprint = start.basis_fingerprint;
  }

  const Result result = solve(model, options);
  // Both texts are complete before any file is touched or anything is printed.
  const SolveTexts texts = solve_texts(model, result, options, parse_seconds);
  const std::string& text = texts.document;
  const std::string& certificate = texts.certificate;

  // Both files are written as one step: a file that cannot be written
  // leaves the other one as it was.
  std::vector<FileOutput> files;
  if (!settings.certificate_path.empty())
    files.push_back({settings.certificate_path, certificate,
                     {"Cannot write certificate", "Cannot write certificate"}});
  if (!settings.json_out_path.empty())
    files.push_back({settings.json_out_path, text, {"Cannot write " + settings.json_out_path, ""}});
  write_files(files);
  print(out, text);
  return result.status == "OPTIMAL" ? 0 : 2;
}

}  // namespace movarek
