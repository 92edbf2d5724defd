/*
 * Re-derives a certificate's claims from the model alone. `replay` first rejects tolerances above
 * the verifier's caps and any mismatch in dimensions, sense or problem type. It then reads the
 * candidate vectors, either from the document's name-keyed members or from the writer's in-memory
 * vectors, and records the recomputed checks in a Report. Checks added with add_check decide
 * validity, while add_required_check entries only record a pass for optimality. The status follows
 * the certificate kind and the gap tests, and becomes INVALID once any deciding check fails.
 */
#include "verify/certificate_replay.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "movarek/certificate.hpp"
#include "movarek/verify.hpp"
#include "verify/problem_class.hpp"
#include "verify/document_text.hpp"

namespace movarek {

namespace {

using nlohmann::json;

// Used as the MIP absolute gap when the relaxation bound is not finite, so the relative gap is
// infinite and mip_gap fails.
constexpr double kInf = std::numeric_limits<double>::infinity();

// NaN and ±inf make the comparison false, while every finite double passes, including the largest.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// NaN counts as no excess.
double positive_part(double v) { return v > 0.0 ? v : 0.0; }

// The report under construction and the two ways of recording a check.
struct Report {
  // Starts true and turns false for good at the first failing add_check.
  bool valid = true;
  json checks = json::object();
  json metrics = json::object();

  // A check that decides validity.
  void add_check(const std::string& name, bool pass, json residual, const char* explanation) {
    // The residual is moved in as given; model_fingerprint passes nullptr, so its residual is
    // written as null.
    checks[name] = {{"pass", pass}, {"residual", std::move(residual)}, {"explanation", explanation}};
    valid = valid && pass;
  }
  // A check that decides only whether optimality may be claimed.
  void add_required_check(const std::string& name, bool pass, double residual,
                          const char* explanation) {
    // Leaves `valid` untouched: a failure here changes only what replay decides about the status,
    // never validity.
    checks[name] = {{"pass", pass},
                    {"residual", number_json(residual)},
                    {"required_for", "optimality"},
                    {"explanation", explanation}};
  }
};

// 0 < value <= cap; a gap of 0 is a legal option, so zero passes for it.
bool within_policy(double value, double cap, bool zero_allowed) {
  // Example: a gap of 0 with cap 1e-4 passes, a feasibility of 0 fails, and NaN fails both
  // comparisons.
  return (zero_allowed ? value >= 0.0 : value > 0.0) && value <= cap;
}

}  // namespace

// JSON integers skip the finiteness test, since they convert to a finite double.
double read_finite_number(const json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return value.get<double>();
  // Strings, booleans, objects and null (how the writer stores a non-finite number) all end up
  // here.
  if (!value.is_number_float()) throw std::runtime_error("Expected finite number");
  const double v = value.get<double>();
  if (!finite(v)) throw std::runtime_error("Nonfinite number");
  return v;
}

// The size test comes first, so extra members and names collapsed into one key both fail as a
// dimension mismatch. Each name is then looked up in its document_string form, the key the writer
// used.
std::vector<double> read_named_vector(const json& value, const std::vector<std::string>& names) {
  if (!value.is_object() || value.size() != names.size())
    throw std::runtime_error("Candidate dimensions mismatch");
  std::vector<double> out;
  out.reserve(names.size());
  for (const std::string& name : names)
    out.push_back(read_finite_number(value.at(document_string(name))));
  return out;
}

namespace {

// What read_named_vector gives for the member that named_vector_json makes
// of values and names: {} unless both have the same nonzero length, fewer
// members than names when their keys are not distinct, non-finite values
// written null.
std::vector<double> read_written_vector(const std::vector<double>& values,
                                        const std::vector<std::string>& names,
                                        bool keys_distinct) {
  // Mirrors named_vector_json, which writes {} when the lengths differ or the vector is empty.
  // Example: 3 values and 2 names give 0 members against 2 names, which throws. Empty values with
  // empty names return {}.
  const std::size_t members = values.empty() || values.size() != names.size() ? 0 : values.size();
  if (members != names.size() || (members > 0 && !keys_distinct))
    throw std::runtime_error("Candidate dimensions mismatch");
  if (members == 0) return {};
  // The writer stores non-finite values as null, which read_finite_number rejects with this same
  // message.
  for (const double v : values)
    if (!finite(v)) throw std::runtime_error("Expected finite number");
  return values;
}

// `fingerprint_matches`: the certificate's fingerprint is the model's.
json replay(const Model& model, const json& certificate, bool fingerprint_matches,
            const WrittenCandidates* written) {
  Report report;
  std::string status = "UNVERIFIED";

  const json& tolerances = certificate.at("tolerances");
  const double feasibility = read_finite_number(tolerances.at("feasibility"));
  const double integrality = read_finite_number(tolerances.at("integrality"));
  const double gap = read_finite_number(tolerances.at("gap"));
  // Caps: feasibility and integrality in (0, 1e-6], gap in [0, 1e-4]. The writer clamps its
  // options with min to these caps.
  if (!within_policy(feasibility, 1e-6, false) || !within_policy(integrality, 1e-6, false) ||
      !within_policy(gap, 1e-4, true))
    throw std::runtime_error("Tolerance exceeds verifier policy");

  // Compared as a whole object, so a missing, extra or differently typed member also fails.
  const json dimensions = {{"variables", static_cast<std::uint64_t>(model.c.size())},
                           {"constraints", static_cast<std::uint64_t>(model.row_lower.size())},
                           {"nonzeros", static_cast<std::uint64_t>(model.A.values.size())}};
  if (certificate.at("dimensions") != dimensions)
    throw std::runtime_error("Model dimensions mismatch");
  // Any sense other than 1.0 counts as max, matching the writer.
  if (certificate.at("objective_sense") != json(model.sense == 1.0 ? "min" : "max"))
    throw std::runtime_error("Objective sense mismatch");
  if (certificate.at("problem_type") != json(problem_class(model)))
    throw std::runtime_error("Problem type mismatch");

  Verifier verifier(model);
  const json& kind = certificate.at("kind");
  if (kind == json("infeasibility")) {
    // A QP infeasibility certificate is refused before its ray is read.
    if (model.is_qp()) throw std::runtime_error("Only LP Farkas certificates supported");
    // The margin must be finite and strictly positive, so NaN or a margin of 0 fails the farkas
    // check.
    const double margin = verifier.infeasibility_bound(
        written ? read_written_vector(*written->ray, model.row_names, written->row_keys_distinct)
                : read_named_vector(certificate.at("ray"), model.row_names));
    report.add_check("farkas", finite(margin) && margin > 0.0, number_json(margin),
                     "The outward-rounded Farkas separation margin is strictly positive.");
    status = "INFEASIBLE";
  } else if (kind == json("solution")) {
    const std::vector<double> x =
        written ? read_written_vector(*written->primal, model.variable_names,
                                      written->column_keys_distinct)
                : read_named_vector(certificate.at("primal"), model.variable_names);
    const std::vector<double> y =
        written ? read_written_vector(*written->dual, model.row_names, written->row_keys_distinct)
                : read_named_vector(certificate.at("dual"), model.row_names);
    if (model.Q.values.empty() &&
        std::any_of(model.d.begin(), model.d.end(), [](double v) { return v < 0.0; }))
      throw std::runtime_error("Nonconvex quadratic certificate unsupported");
    const Accuracy acc = verifier.evaluate(x, y, true);

    report.add_check("primal_feasibility", acc.finite && acc.primal_residual <= feasibility,
                     number_json(acc.primal_residual),
                     "Every variable bound and original constraint satisfies the configured "
                     "normalized tolerance.");
    report.add_check("integrality", acc.integrality <= integrality, number_json(acc.integrality),
                     "Integer variables are within the configured distance of an integer.");
    const double claimed = read_finite_number(certificate.at("objective"));
    // The writer stores sense times the objective, so multiplying by model.sense compares in the
    // same units. Example: with feasibility 1e-6 and an objective of 100, the allowed mismatch is
    // (100+1)*1e-6 = 1.01e-4.
    const double mismatch = std::fabs(claimed - acc.objective * model.sense);
    report.add_check("objective_consistency",
                     acc.finite && mismatch <= (std::fabs(acc.objective) + 1.0) * feasibility,
                     number_json(mismatch),
                     "The objective was recomputed from the original model and candidate.");
    report.metrics = {{"primal_absolute", number_json(acc.primal_absolute)},
                      {"stationarity", number_json(acc.dual_residual)},
                      {"stationarity_absolute", number_json(acc.dual_absolute)},
                      {"complementarity", number_json(acc.complementarity)},
                      {"kkt", number_json(acc.kkt_error)},
                      {"relative_kkt_gap", number_json(acc.relative_gap)},
                      {"canonical_lower_bound", number_json(acc.dual_bound)}};
    // These three required checks are always recorded for a solution but never change validity.
    report.add_required_check(
        "stationarity_and_dual_feasibility", acc.finite && acc.dual_residual <= feasibility,
        acc.dual_residual,
        "Projected box stationarity and row-dual sign restrictions were recomputed; this check is "
        "required for continuous optimality.");
    report.add_required_check(
        "complementarity", acc.finite && acc.relative_gap <= feasibility, acc.complementarity,
        "Complementarity is reported in absolute units; acceptance uses the existing normalized "
        "complementarity and dual-gap envelope.");
    const bool bound_finite = finite(acc.dual_bound);
    report.add_required_check(
        "relaxation_bound", bound_finite, acc.dual_bound,
        "An outward-rounded relaxation bound was recomputed over the original variable box.");

    // The kkt check is added only when it passes, so a continuous solution short of optimality
    // stays valid as FEASIBLE.
    if (!model.is_mip()) {
      const bool optimal = acc.finite && acc.kkt_error <= feasibility;
      status = optimal ? "OPTIMAL" : "FEASIBLE";
      if (optimal)
        report.add_check("kkt", true, number_json(acc.kkt_error),
                         "Convex original-model projected stationarity, dual signs, "
                         "complementarity and feasibility pass.");
    } else {
      // A bound above the objective clips to 0. Example: objective 105 and bound 100 give absolute
      // 5 and relative 5/105 ≈ 0.048, above any allowed gap, so the status is
      // FEASIBLE_WITH_UNRESOLVED_GAP.
      const double absolute = bound_finite ? positive_part(acc.objective - acc.dual_bound) : kInf;
      const double scale = std::max(std::fabs(acc.objective), 1.0);
      const double relative = absolute / scale;
      report.metrics["verified_absolute_gap"] = number_json(absolute);
      report.metrics["verified_relative_gap"] = number_json(relative);
      report.add_required_check("mip_gap", finite(relative) && relative <= gap, relative,
                                "The original-model relaxation bound and feasible integer "
                                "incumbent close the gap only if this check passes.");
      status = acc.finite && bound_finite && relative <= gap
                   ? "OPTIMAL_WITHIN_VERIFIED_GAP_TOLERANCE"
                   : "FEASIBLE_WITH_UNRESOLVED_GAP";
      // The replay never establishes the solver's tree bound, so this is false for every MIP
      // report.
      report.metrics["tree_bound_verified"] = false;

      if (certificate.contains("solver_bound_telemetry")) {
        const json& telemetry = certificate.at("solver_bound_telemetry");
        // The telemetry member is optional, but once present both numbers must be finite, or the
        // whole replay throws.
        const double reported_bound = read_finite_number(telemetry.at("canonical_global_bound"));
        const double reported_gap = read_finite_number(telemetry.at("relative_gap"));
        // The reported gap is recomputed with the same scale. Example: objective 50 and reported
        // bound 40 give 10/50 = 0.2, so a reported gap of 0.2 gives an error of 0.
        const double error =
            std::fabs(positive_part(acc.objective - reported_bound) / scale - reported_gap);
        // Unlike the gap checks, this one decides validity: inconsistent telemetry invalidates the
        // certificate.
        report.add_check(
            "reported_gap_consistency",
            reported_bound <= acc.objective + (std::fabs(acc.objective) + 1.0) * feasibility &&
                reported_gap >= 0.0 && error <= feasibility,
            number_json(error),
            "The reported tree bound and incumbent give the reported gap; this does not prove the "
            "tree bound.");
        // True only when the independently recomputed bound is at least the solver's reported one.
        report.metrics["reported_bound_independently_established"] =
            bound_finite && acc.dual_bound >= reported_bound;
      }
    }
  } else {
    throw std::runtime_error("Unknown certificate kind");
  }
  // Added last for both kinds; a mismatch invalidates the report, but the other checks still
  // appear in it.
  report.add_check("model_fingerprint", fingerprint_matches, nullptr,
                   "The original model matches the certificate's SHA-256 fingerprint.");

  // The status is replaced with INVALID whenever any deciding check failed, whatever the kind.
  return {{"valid", report.valid},
          {"status", report.valid ? status : "INVALID"},
          {"checks", report.checks},
          {"metrics", report.metrics}};
}

}  // namespace

json replay_verification(const Model& model, const json& certificate) {
  // The stored member is compared as JSON, so a non-string fingerprint just fails to match and
  // does not throw.
  const bool matches = certificate.at("model_fingerprint") == json(certificate_fingerprint(model));
  return replay(model, certificate, matches, nullptr);
}

// The caller vouches for the fingerprint, and the candidates come from memory, so none of those
// document members are read.
json replay_written_certificate(const Model& model, const json& certificate,
                                bool fingerprint_matches,
                                const WrittenCandidates& candidates) {
  return replay(model, certificate, fingerprint_matches, &candidates);
}

}  // namespace movarek
