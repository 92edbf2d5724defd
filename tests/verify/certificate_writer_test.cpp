/*
 * Checks certificate_json and the helpers that feed it: the full member set and fixed metadata of
 * a solution document, the configuration block, tolerances capped at the verifier's policy, and
 * the infeasibility form chosen by a dual ray. It also covers optional bound telemetry and the
 * replay report stored inside the document. The text is written with two-space indentation and no
 * trailing newline, and payload_sha256 equals what payload_digest computes over the parsed
 * document. named_vector_json turns a vector and its names into an object and gives an empty
 * object when the lengths differ.
 */
#include "verify/certificate_writer.hpp"

#include <cmath>

#include "movarek/certificate.hpp"
#include "support/test_support.hpp"
#include "verify/test_models.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::at_least_one;
using testing::certificate;
using testing::infeasible_lp;
using testing::kInf;
using testing::keys;
using testing::make_model;
using testing::solved;

TEST(CertificateWriter, SolutionDocument) {
  const Model model = at_least_one();
  const Result result = solved(model, {1.0}, {-1.0});
  const std::string text = certificate_json(model, result, Options{});
  EXPECT_EQ(text, certificate_json(model, result, Options{}));  // deterministic
  // The text ends at the closing brace and opens in two-space layout.
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.substr(0, 5), "{\n  \"");
  const json doc = json::parse(text);
  // A solution certificate has eighteen top-level members; an infeasibility certificate holds a
  // ray in place of primal, dual and objective.
  EXPECT_EQ(keys(doc), (std::set<std::string>{
                           "certificate_schema_version", "solver", "solver_version",
                           "model_fingerprint", "dimensions", "problem_type", "objective_sense",
                           "termination_status", "configuration", "tolerances", "kind", "primal",
                           "dual", "objective", "git_commit", "verification",
                           "verification_evidence", "payload_sha256"}));
  EXPECT_EQ(doc["certificate_schema_version"], "1.0");
  EXPECT_EQ(doc["solver"], "PELMORIX");
  EXPECT_EQ(doc["solver_version"], "0.2.2");
  EXPECT_EQ(doc["model_fingerprint"], certificate_fingerprint(model));
  EXPECT_EQ(doc["dimensions"], json({{"variables", 1}, {"constraints", 1}, {"nonzeros", 1}}));
  EXPECT_EQ(doc["problem_type"], "LP");
  EXPECT_EQ(doc["objective_sense"], "min");
  EXPECT_EQ(doc["termination_status"], "OPTIMAL");
  EXPECT_EQ(doc["kind"], "solution");
  EXPECT_EQ(doc["primal"], json({{"x0", 1.0}}));
  EXPECT_EQ(doc["dual"], json({{"r0", -1.0}}));
  EXPECT_EQ(doc["objective"], 1.0);
  // The commit is stored as forty lowercase hex digits.
  const std::string commit = doc["git_commit"];
  EXPECT_EQ(commit.size(), 40u);
  EXPECT_EQ(commit.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(doc["verification"]["valid"], true);
  EXPECT_EQ(doc["verification"]["status"], "OPTIMAL");
  EXPECT_EQ(doc["verification_evidence"], json({{"tree_optimality_replayed", false}}));
  // The stored digest equals a fresh computation over the parsed document, because payload_digest
  // leaves payload_sha256 out, as a later test shows.
  EXPECT_EQ(doc["payload_sha256"], payload_digest(doc));
}

TEST(CertificateWriter, ConfigurationAndTolerances) {
  Options options;
  options.time_limit = kInf;
  options.method = "barrier";
  Result result;
  result.backend = "cpu";
  const json doc = certificate(at_least_one(), result, options);
  const json& config = doc["configuration"];
  // The block holds eighteen settings, typed as checked below, and an infinite time limit is
  // stored as null.
  EXPECT_EQ(config.size(), 18u);
  EXPECT_EQ(config["backend"], "cpu");
  EXPECT_EQ(config["method"], "barrier");
  EXPECT_EQ(config["scaling"], "ruiz");
  EXPECT_EQ(config["branching"], "fractional");
  EXPECT_EQ(config["node_selection"], "best-bound");
  EXPECT_EQ(config["matrix_precision"], "fp64");
  EXPECT_EQ(config["primal_weight"], "displacement");
  for (const char* k : {"scaling_passes", "iteration_limit", "node_limit", "threads"})
    EXPECT_TRUE(config[k].is_number_integer()) << k;
  for (const char* k : {"presolve", "restart", "adaptive", "cuts", "polishing"})
    EXPECT_TRUE(config[k].is_boolean()) << k;
  EXPECT_TRUE(config["solver_tolerance"].is_number_float());
  EXPECT_TRUE(config["time_limit"].is_null());
  EXPECT_EQ(config["iteration_limit"], 100000);

  struct Case {
    double tol, integer_tol, mip_gap;
    const char* text;
  };
  // Each tolerance is capped at the verifier's policy, feasibility and integrality at 1e-6 and the
  // gap at 1e-4, while smaller values pass through. For example, mip_gap 0.01 is stored as 0.0001
  // and 0.0 stays 0.0. The keys come out sorted.
  const Case cases[] = {
      {1e-6, 1e-6, 1e-4, R"({"feasibility":1e-06,"gap":0.0001,"integrality":1e-06})"},
      {1e-8, 1e-9, 0.01, R"({"feasibility":1e-08,"gap":0.0001,"integrality":1e-09})"},
      {1e-4, 0.5, 0.0, R"({"feasibility":1e-06,"gap":0.0,"integrality":1e-06})"},
  };
  for (const auto& c : cases) {
    options.tol = c.tol;
    options.integer_tol = c.integer_tol;
    options.mip_gap = c.mip_gap;
    EXPECT_EQ(certificate(at_least_one(), result, options)["tolerances"].dump(), c.text);
  }
}

TEST(CertificateWriter, CandidateForms) {
  // A ray makes an infeasibility certificate whatever the status.
  Result ray_result = solved(infeasible_lp(), {0.0}, {0.0}, "UNKNOWN");
  ray_result.dual_ray = {1.0};
  json doc = certificate(infeasible_lp(), ray_result);
  EXPECT_EQ(doc["kind"], "infeasibility");
  EXPECT_EQ(doc["ray"], json({{"r0", 1.0}}));
  EXPECT_FALSE(doc.contains("primal") || doc.contains("dual") || doc.contains("objective"));
  EXPECT_EQ(doc["verification"]["status"], "INFEASIBLE");

  // Wrong lengths give empty objects, an unmeasured objective null.
  Result short_result;
  short_result.primal = {1.0, 2.0};
  // Two primal values for a one-variable model and no dual at all, so the replay stored with the
  // document refuses it.
  doc = certificate(at_least_one(), short_result);
  EXPECT_EQ(doc["primal"], json::object());
  EXPECT_EQ(doc["dual"], json::object());
  EXPECT_TRUE(doc["objective"].is_null());
  EXPECT_EQ(doc["verification"]["reason"], "Candidate dimensions mismatch");

  // A maximisation model: the objective in its own sense.
  Model max_model = at_least_one();
  max_model.sense = -1.0;
  doc = certificate(max_model, solved(max_model, {1.0}, {-1.0}));
  EXPECT_EQ(doc["objective_sense"], "max");
  EXPECT_EQ(doc["objective"], -1.0);
  EXPECT_EQ(doc["verification"]["status"], "OPTIMAL");
}

TEST(CertificateWriter, BoundTelemetry) {
  Model mip = make_model({1.0}, {0.0}, {10.0}, {1.0}, {kInf}, {{0, 0, 1.0}});
  mip.var_types[0] = VarType::integer;
  mip.sense = -1.0;
  Result result = solved(mip, {1.0}, {-1.0});
  result.best_bound = 1.0;
  result.relative_gap = 0.0;
  json doc = certificate(mip, result);
  EXPECT_EQ(doc["solver_bound_telemetry"].dump(),
            R"({"canonical_global_bound":1.0,"relative_gap":0.0})");  // stored form
  // An infinite relative gap leaves the telemetry out, and so does a continuous model even when a
  // bound and a gap are set.
  result.relative_gap = kInf;
  EXPECT_FALSE(certificate(mip, result).contains("solver_bound_telemetry"));
  Result continuous = solved(at_least_one(), {1.0}, {-1.0});
  continuous.best_bound = 1.0;
  continuous.relative_gap = 0.0;
  EXPECT_FALSE(certificate(at_least_one(), continuous).contains("solver_bound_telemetry"));
}

TEST(CertificateWriter, RefusedReplayIsRecorded) {
  Options options;
  options.tol = 0.0;  // below the verifier's policy
  const json doc = certificate(at_least_one(), solved(at_least_one(), {1.0}, {-1.0}), options);
  // The refusal is stored as the three-member report in place of a replay, and the document is
  // still sealed with its digest.
  EXPECT_EQ(doc["verification"], json({{"valid", false},
                                       {"status", "INVALID"},
                                       {"reason", "Tolerance exceeds verifier policy"}}));
  EXPECT_EQ(doc["verification_evidence"]["tree_optimality_replayed"], false);
  EXPECT_EQ(doc["payload_sha256"], payload_digest(doc));
}

TEST(CertificateWriter, PayloadDigestCoverage) {
  json doc = certificate(at_least_one(), solved(at_least_one(), {1.0}, {-1.0}));
  const std::string digest = payload_digest(doc);
  // Adding a timestamp or changing payload_sha256 leaves the digest as it was, but changing or
  // removing termination_status alters it.
  doc["timestamp"] = "2026-01-01T00:00:00Z";
  EXPECT_EQ(payload_digest(doc), digest);
  doc["payload_sha256"] = "changed";
  EXPECT_EQ(payload_digest(doc), digest);
  doc["termination_status"] = "UNKNOWN";
  EXPECT_NE(payload_digest(doc), digest);
  doc.erase("termination_status");
  EXPECT_NE(payload_digest(doc), digest);
  // Given an array, the digest function fails inside erase, and the library's message is passed on
  // unchanged.
  testing::expect_error([] { payload_digest(json::array()); },
                        "[json.exception.type_error.307] cannot use erase() with array");
}

TEST(CertificateWriter, NamedVectors) {
  const std::vector<std::string> names{"a", "b"};
  // Negative zero keeps its sign here, and infinity becomes null, the library's form for a
  // nonfinite number. Lengths that differ give an empty object.
  EXPECT_EQ(named_vector_json({-0.0, kInf}, names).dump(), R"({"a":-0.0,"b":null})");
  EXPECT_EQ(named_vector_json({1.0}, names), json::object());
  EXPECT_EQ(named_vector_json({}, {}), json::object());
  Model bad = at_least_one();
  // An empty variable name is refused when the certificate is written.
  bad.variable_names = {""};
  testing::expect_error([&] { certificate_json(bad, Result{}, Options{}); },
                        "Duplicate/empty variable name");
}

}  // namespace
}  // namespace movarek
