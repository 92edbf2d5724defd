/*
 * Calls replay_verification directly on parsed certificates from the test helper certificate and
 * reads its report. The report holds a valid flag, a status, a checks object of named entries with
 * pass, residual and explanation, and a metrics object. Solution certificates are graded OPTIMAL,
 * FEASIBLE, OPTIMAL_WITHIN_VERIFIED_GAP_TOLERANCE, FEASIBLE_WITH_UNRESOLVED_GAP or INVALID, and a
 * Farkas ray is graded INFEASIBLE. Some failed checks leave the report valid while others make it
 * INVALID, and a fingerprint mismatch does not stop the remaining checks. Malformed documents and
 * tolerances outside the policy are refused by throwing, with the messages collected in the last
 * two tests.
 */
#include "verify/certificate_replay.hpp"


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

// min x subject to x >= 1 with x integer in [0, 10].
Model integer_model() {
  Model model = make_model({1.0}, {0.0}, {10.0}, {1.0}, {kInf}, {{0, 0, 1.0}});
  model.var_types[0] = VarType::integer;
  return model;
}

// One ray entry per row of the one-row infeasible model, with no primal or dual, so the
// certificate takes the Farkas form.
Result infeasible_result() {
  Result result;
  result.status = "INFEASIBLE";
  result.dual_ray = {1.0};
  return result;
}

TEST(CertificateReplay, OptimalLpPoint) {
  const Model model = at_least_one();
  const json doc = certificate(model, solved(model, {1.0}, {-1.0}));
  const json report = replay_verification(model, doc);
  // The replay reproduces the report the writer stored, and a second call gives an equal report.
  EXPECT_EQ(report, doc["verification"]);
  EXPECT_EQ(report, replay_verification(model, doc));  // deterministic
  EXPECT_EQ(report["valid"], true);
  EXPECT_EQ(report["status"], "OPTIMAL");
  // An LP solution is judged by these eight checks and seven metrics; the integer and Farkas tests
  // below show other sets.
  EXPECT_EQ(keys(report["checks"]),
            (std::set<std::string>{"model_fingerprint", "primal_feasibility", "integrality",
                                   "objective_consistency", "stationarity_and_dual_feasibility",
                                   "complementarity", "relaxation_bound", "kkt"}));
  EXPECT_EQ(keys(report["metrics"]),
            (std::set<std::string>{"primal_absolute", "stationarity", "stationarity_absolute",
                                   "complementarity", "kkt", "relative_kkt_gap",
                                   "canonical_lower_bound"}));
  const json& fp = report["checks"]["model_fingerprint"];
  EXPECT_EQ(fp, json({{"pass", true},
                      {"residual", nullptr},
                      {"explanation",
                       "The original model matches the certificate's SHA-256 fingerprint."}}));
  // The bound on [0, +inf) cannot be certified: a failed required check only.
  const json& bound = report["checks"]["relaxation_bound"];
  EXPECT_EQ(bound["pass"], false);
  // The bound over an unbounded column is written as the string -infinity, both as the residual
  // and as canonical_lower_bound, while the status stays OPTIMAL.
  EXPECT_EQ(bound["residual"], "-infinity");
  EXPECT_EQ(bound["required_for"], "optimality");
  EXPECT_EQ(report["metrics"]["canonical_lower_bound"], "-infinity");
}

TEST(CertificateReplay, FeasibleButNotOptimal) {
  const Model model = at_least_one();
  // With x at 2 and a zero dual the point is feasible but not shown optimal, so it is graded
  // FEASIBLE and the report has no kkt check.
  const json report = replay_verification(model, certificate(model, solved(model, {2.0}, {0.0})));
  EXPECT_EQ(report["valid"], true);
  EXPECT_EQ(report["status"], "FEASIBLE");
  EXPECT_FALSE(report["checks"].contains("kkt"));
}

TEST(CertificateReplay, FarkasRay) {
  const Model model = infeasible_lp();
  json doc = certificate(model, infeasible_result());
  json report = replay_verification(model, doc);
  EXPECT_EQ(report["valid"], true);
  EXPECT_EQ(report["status"], "INFEASIBLE");
  EXPECT_EQ(keys(report["checks"]), (std::set<std::string>{"model_fingerprint", "farkas"}));
  // Only the fingerprint and the ray are checked. For this ray the residual is the largest double
  // below 1, and no metrics are kept.
  EXPECT_EQ(report["checks"]["farkas"]["residual"], std::nextafter(1.0, 0.0));
  EXPECT_EQ(report["metrics"], json::object());
  doc["ray"]["r0"] = 0.0;  // margin exactly 0
  report = replay_verification(model, doc);
  // A zero margin fails, so the ray must give a strictly positive margin to count as proof of
  // infeasibility.
  EXPECT_EQ(report["valid"], false);
  EXPECT_EQ(report["status"], "INVALID");
  EXPECT_EQ(report["checks"]["farkas"]["pass"], false);
}

TEST(CertificateReplay, IntegerPoint) {
  const Model model = integer_model();
  Result result = solved(model, {1.0}, {-1.0});
  json report = replay_verification(model, certificate(model, result));
  EXPECT_EQ(report["valid"], true);
  // Integer models get no KKT check. The gap check passes, while the metrics record that the tree
  // bound was not replayed.
  EXPECT_EQ(report["status"], "OPTIMAL_WITHIN_VERIFIED_GAP_TOLERANCE");
  EXPECT_FALSE(report["checks"].contains("kkt"));
  EXPECT_EQ(report["checks"]["mip_gap"]["pass"], true);
  EXPECT_EQ(report["metrics"]["tree_bound_verified"], false);
  EXPECT_FALSE(report["metrics"].contains("reported_bound_independently_established"));

  // When solver telemetry is present, a consistency check is added, and the reported bound is
  // still marked as not established by the replay.
  result.best_bound = 1.0;
  result.relative_gap = 0.0;
  report = replay_verification(model, certificate(model, result));
  EXPECT_EQ(report["checks"]["reported_gap_consistency"]["pass"], true);
  EXPECT_EQ(report["metrics"]["reported_bound_independently_established"], false);
  result.relative_gap = -0.5;  // an inconsistent report invalidates the certificate
  report = replay_verification(model, certificate(model, result));
  EXPECT_EQ(report["status"], "INVALID");
  EXPECT_EQ(report["checks"]["reported_gap_consistency"]["pass"], false);

  // No finite bound over [0, +inf): the gap stays open.
  Model open = integer_model();
  // With the upper bound lifted there is no finite relaxation bound, so both verified gaps are
  // infinity and mip_gap fails without making the report invalid.
  open.col_upper = {kInf};
  report = replay_verification(open, certificate(open, solved(open, {1.0}, {-1.0})));
  EXPECT_EQ(report["valid"], true);
  EXPECT_EQ(report["status"], "FEASIBLE_WITH_UNRESOLVED_GAP");
  EXPECT_EQ(report["metrics"]["verified_absolute_gap"], "infinity");
  EXPECT_EQ(report["metrics"]["verified_relative_gap"], "infinity");
  EXPECT_EQ(report["checks"]["mip_gap"]["pass"], false);
  EXPECT_EQ(report["checks"]["relaxation_bound"]["residual"], "-infinity");

  // A fractional point fails integrality and so validity.
  report = replay_verification(model, certificate(model, solved(model, {1.5}, {0.0})));
  EXPECT_EQ(report["checks"]["integrality"]["pass"], false);
  EXPECT_EQ(report["status"], "INVALID");
}

TEST(CertificateReplay, ForeignFingerprintStillReplays) {
  const Model model = at_least_one();
  json doc = certificate(model, solved(model, {1.0}, {-1.0}));
  // Sixty-four zeros make a well-formed digest, but not this model's.
  doc["model_fingerprint"] = std::string(64, '0');
  const json report = replay_verification(model, doc);
  EXPECT_EQ(report["valid"], false);
  EXPECT_EQ(report["status"], "INVALID");
  EXPECT_EQ(report["checks"]["model_fingerprint"]["pass"], false);
  // The other checks still run and pass, and all seven metrics are kept, so the fingerprint alone
  // makes the report INVALID.
  EXPECT_EQ(report["checks"]["kkt"]["pass"], true);
  EXPECT_EQ(report["metrics"].size(), 7u);
}

TEST(CertificateReplay, TolerancePolicyBoundaries) {
  const Model model = at_least_one();
  const json doc = certificate(model, solved(model, {1.0}, {-1.0}));
  struct Case {
    json feasibility, integrality, gap;
    const char* message;  // nullptr: accepted
  };
  // From these cases, feasibility and integrality must be above zero and at most 1e-6, and the gap
  // must lie between zero and 1e-4 inclusive. The string infinity is refused as not a finite
  // number, and an infinite double is refused as nonfinite.
  const Case cases[] = {
      {1e-6, 1e-6, 1e-4, nullptr},
      {1e-9, 1e-9, 0.0, nullptr},  // a gap of 0 is a legal option
      {0.0, 1e-6, 1e-4, "Tolerance exceeds verifier policy"},
      {-1e-7, 1e-6, 1e-4, "Tolerance exceeds verifier policy"},
      {1.1e-6, 1e-6, 1e-4, "Tolerance exceeds verifier policy"},
      {1e-6, 1.1e-6, 1e-4, "Tolerance exceeds verifier policy"},
      {1e-6, 0, 1e-4, "Tolerance exceeds verifier policy"},
      {1e-6, 1e-6, 2e-4, "Tolerance exceeds verifier policy"},
      {1e-6, 1e-6, -1e-9, "Tolerance exceeds verifier policy"},
      {"infinity", 1e-6, 1e-4, "Expected finite number"},
      {kInf, 1e-6, 1e-4, "Nonfinite number"},
  };
  for (const auto& c : cases) {
    json edited = doc;
    edited["tolerances"] = {{"feasibility", c.feasibility}, {"integrality", c.integrality},
                            {"gap", c.gap}};
    // The tolerances, dumped as JSON, label each failure.
    const std::string label = edited["tolerances"].dump();
    if (c.message == nullptr)
      EXPECT_EQ(replay_verification(model, edited)["status"], "OPTIMAL") << label;
    else
      testing::expect_error([&] { replay_verification(model, edited); }, c.message, label);
  }
}

TEST(CertificateReplay, Refusals) {
  const Model lp = at_least_one();
  const json solution = certificate(lp, solved(lp, {1.0}, {-1.0}));
  Model qp = at_least_one();
  qp.Q = Sparse::build(1, 1, {{0, 0, 1.0}});
  Model concave = at_least_one();
  concave.d = {-1.0};
  Model mip = integer_model();
  Result telemetry = solved(mip, {1.0}, {-1.0});
  telemetry.best_bound = 1.0;
  telemetry.relative_gap = 0.0;
  struct Case {
    const Model* model;
    json doc;
    void (*edit)(json&);
    const char* message;
    bool exact;
  };
  // The dimensions must match member for member with no extras. Candidate vectors must be objects
  // keyed by the model's names, and numbers must be finite doubles. Kind must be one of the known
  // strings. Farkas certificates are refused for a QP, and a negative diagonal is refused as
  // nonconvex.
  const Case cases[] = {
      {&lp, solution, [](json& d) { d["dimensions"]["extra"] = 0; }, "Model dimensions mismatch", true},
      {&lp, solution, [](json& d) { d["dimensions"]["variables"] = 2; }, "Model dimensions mismatch", true},
      {&lp, solution, [](json& d) { d.erase("dimensions"); }, "key 'dimensions' not found", false},
      {&lp, solution, [](json& d) { d["objective_sense"] = "max"; }, "Objective sense mismatch", true},
      {&lp, solution, [](json& d) { d["problem_type"] = "QP"; }, "Problem type mismatch", true},
      {&lp, solution, [](json& d) { d["kind"] = "other"; }, "Unknown certificate kind", true},
      {&lp, solution, [](json& d) { d["kind"] = 1; }, "Unknown certificate kind", true},
      {&lp, solution, [](json& d) { d["primal"]["x1"] = 0.0; }, "Candidate dimensions mismatch", true},
      {&lp, solution, [](json& d) { d["dual"] = json::array({-1.0}); }, "Candidate dimensions mismatch", true},
      {&lp, solution, [](json& d) { d["primal"] = {{"y0", 1.0}}; }, "key 'x0' not found", false},
      {&lp, solution, [](json& d) { d["primal"]["x0"] = "1"; }, "Expected finite number", true},
      {&lp, solution, [](json& d) { d["primal"]["x0"] = kInf; }, "Nonfinite number", true},
      {&lp, solution, [](json& d) { d["objective"] = nullptr; }, "Expected finite number", true},
      {&lp, solution, [](json& d) { d.erase("objective"); }, "key 'objective' not found", false},
      {&lp, solution, [](json& d) { d.erase("model_fingerprint"); }, "key 'model_fingerprint' not found", false},
      {&lp, solution, [](json& d) { d["tolerances"].erase("gap"); }, "key 'gap' not found", false},
      {&lp, solution, [](json& d) { d = json::array(); }, "cannot use at() with array", false},
      {&qp, certificate(qp, infeasible_result()), [](json&) {}, "Only LP Farkas certificates supported", true},
      {&concave, certificate(concave, solved(concave, {1.0}, {-1.0})), [](json&) {},
       "Nonconvex quadratic certificate unsupported", true},
      {&mip, certificate(mip, telemetry),
       [](json& d) { d["solver_bound_telemetry"].erase("relative_gap"); }, "key 'relative_gap' not found", false},
  };
  // Exact messages are compared whole; library messages such as key not found are matched by
  // substring.
  for (const auto& c : cases) {
    json edited = c.doc;
    c.edit(edited);
    if (c.exact)
      testing::expect_error([&] { replay_verification(*c.model, edited); }, c.message, c.message);
    else
      testing::expect_error_containing([&] { replay_verification(*c.model, edited); }, c.message,
                                       c.message);
  }
  // Numbers compare by value: 1.0 for 1 is the same dimension.
  json floating = solution;
  floating["dimensions"]["variables"] = 1.0;
  EXPECT_EQ(replay_verification(lp, floating)["status"], "OPTIMAL");
}

}  // namespace
}  // namespace movarek
