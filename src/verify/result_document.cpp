/*
 * Builds the solution document that result_json writes and solution_from_document reads back. It
 * is a JSON tree of small members, while the bulky ones (name lists, fingerprint, primal, dual,
 * ray and basis) are deferred parts that StreamedDocument fills in as the text is written. Helpers
 * turn Accuracy, the timing counters and the MIP counters into nested objects, mapping each
 * non-finite double to null. The objective and best bound are multiplied by model.sense, and
 * solution_from_document multiplies the objective by sense again on reading.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "movarek/documents.hpp"
#include "verify/problem_class.hpp"
#include "verify/document_text.hpp"
#include "verify/result_document.hpp"

namespace movarek {

namespace {

using nlohmann::json;

// NaN fails the comparison, so NaN and both infinities all count as not finite.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// A finite double as a JSON floating number, anything else as null.
json number(double v) { return finite(v) ? json(v) : json(nullptr); }

// The branch is picked at compile time: strings (the name lists) go out as JSON strings, and any
// other Item, such as a basis index, must be something out.integer accepts.
template <typename Item>
void write_array(JsonStream& out, const std::vector<Item>& items) {
  out.begin_array();
  for (const Item& item : items) {
    if constexpr (std::is_same_v<Item, std::string>)
      out.string(item);
    else
      out.integer(item);
  }
  out.end_array();
}

// Every residual goes through number(), so an unmeasured infinity or NaN reads as null rather than
// as text JSON cannot hold; only the flag itself is a plain boolean.
json accuracy_json(const Accuracy& a) {
  return {{"finite", a.finite},
          {"primal_residual", number(a.primal_residual)},
          {"dual_residual", number(a.dual_residual)},
          {"relative_gap", number(a.relative_gap)},
          {"kkt_error", number(a.kkt_error)},
          {"integrality", number(a.integrality)},
          {"primal_absolute", number(a.primal_absolute)},
          {"dual_absolute", number(a.dual_absolute)},
          {"complementarity", number(a.complementarity)},
          {"dual_bound", number(a.dual_bound)}};
}

json performance_json(const Result& r) {
  return {{"total_seconds", number(r.total_seconds)},
          {"preprocess_seconds", number(r.preprocess_seconds)},
          {"transfer_setup_seconds", number(r.transfer_setup_seconds)},
          {"iteration_seconds", number(r.iteration_seconds)},
          {"verification_seconds", number(r.verification_seconds)},
          {"operator_norm_estimate", number(r.operator_norm_estimate)},
          {"iterations", r.iterations},
          {"restarts", r.restarts},
          {"rejected_steps", r.rejected_steps},
          {"weight_updates", r.weight_updates},
          {"polishing_iterations", r.polishing_iterations},
          {"polishing_attempts", r.polishing_attempts},
          {"monitor_checks", r.monitor_checks},
          {"host_candidate_checks", r.host_candidate_checks},
          {"skipped_candidate_checks", r.skipped_candidate_checks}};
}

// best_bound gets the same sense multiplication as the top-level objective so the two compare
// directly, with -infinity or NaN becoming null; relative_gap is a ratio and is written as stored.
json mip_json(const Model& model, const Result& r) {
  return {{"nodes", r.nodes},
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
          {"relative_gap", number(r.relative_gap)}};
}

}  // namespace

void write_numbers(JsonStream& out, const std::vector<double>& values) {
  out.begin_array();
  for (const double v : values) out.number(v);
  out.end_array();
}

StreamedDocument result_document(const Model& model, const Result& result,
                                 std::function<std::string()> fingerprint,
                                 NumberTextCache* cache) {
  StreamedDocument doc;
  // Each call registers a deferred part that holds the vector by reference, so result.primal,
  // result.dual and result.dual_ray are read only when the writer reaches the part.
  const auto numbers = [&doc, cache](const std::vector<double>& values) {
    return doc.part([&values, cache](JsonStream& out) {
      // With no cache, each value is formatted here. With one, the cache returns texts for the
      // whole vector, indexed like values, and each is written as a raw literal without being
      // formatted again.
      if (cache == nullptr) return write_numbers(out, values);
      const std::shared_ptr<const NumberTexts> texts = cache->of(values);
      out.begin_array();
      for (std::size_t i = 0; i < values.size(); ++i) out.literal((*texts)[i]);
      out.end_array();
    });
  };
  // solution_from_document looks up model.fingerprint, the two name lists, primal, dual, status,
  // objective, basis and certificate by exactly these keys, so renaming any of them breaks reading
  // a written solution back.
  doc.tree = {
      {"solver", "PELMORIX"},
      {"version", "0.2.2"},
      {"status", result.status},
      {"message", result.message},
      {"problem_type", problem_class(model)},
      {"model",
       {{"name", model.name},
        {"variable_names",
         doc.part([&model](JsonStream& out) { write_array(out, model.variable_names); })},
        {"row_names", doc.part([&model](JsonStream& out) { write_array(out, model.row_names); })},
        {"fingerprint", doc.part([fingerprint = std::move(fingerprint)](JsonStream& out) {
           out.string(fingerprint());
         })},
        {"rows", model.A.rows},
        {"columns", model.A.cols},
        {"nonzeros", static_cast<std::uint64_t>(model.A.values.size())}}},
      {"objective", result.accuracy.finite ? json(result.accuracy.objective * model.sense)
                                           : json(nullptr)},
      {"accuracy", accuracy_json(result.accuracy)},
      {"performance", performance_json(result)},
      {"hardware", {{"backend", result.backend}, {"device", result.device}, {"precision", "FP64"}}},
      {"presolve",
       {{"removed_rows", result.removed_rows},
        {"removed_columns", result.removed_columns},
        {"bounds_tightened", result.bounds_tightened}}},
      {"primal", numbers(result.primal)},
      {"dual", numbers(result.dual)},
      {"selection",
       {{"method", result.method},
        {"relaxation_method", result.relaxation_method},
        {"device", result.backend},
        {"reason", result.reason},
        {"estimated_gpu_bytes", number(result.estimated_gpu_bytes)}}},
      {"gpu_execution",
       {{"index_bits", result.index_bits},
        {"cuda_graphs", result.cuda_graphs},
        {"matrix_precision", result.matrix_precision}}},
  };
  // Optional members appear only when non-empty, which is why the reader tests for basis and
  // certificate with contains() before reading them.
  if (!result.basis.empty())
    doc.tree["basis"] = {
        {"indices", doc.part([&result](JsonStream& out) { write_array(out, result.basis); })},
        {"fingerprint", result.basis_fingerprint}};
  if (!result.dual_ray.empty())
    doc.tree["certificate"] = {{"kind", "BOX_ROW_FARKAS"},
                               {"dual_ray", numbers(result.dual_ray)},
                               {"verified_margin", number(result.verified_margin)}};
  // Counters for branch and bound are added only for models with integer columns, the same test
  // that makes problem_type MILP or MIQP.
  if (model.is_mip()) doc.tree["mip"] = mip_json(model, result);
  return doc;
}

// The plain text form passes indentation 2 and Utf8Handling::replace to document_text. Its
// fingerprint part runs model.fingerprint() on this thread when the walk reaches it.
std::string result_json(const Model& model, const Result& result) {
  return document_text(result_document(model, result, [&model] { return model.fingerprint(); }),
                       2, Utf8Handling::replace);
}

}  // namespace movarek
