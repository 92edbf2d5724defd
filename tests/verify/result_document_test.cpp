/*
 * Parses the result_json text of small models and checks its members, default values, number
 * forms, key order and string encoding. The defaults show which members are null, zero or empty
 * before any solve; later tests show how sense, integer columns, quadratic terms and optional
 * result members change the objective, problem type and the members present.
 */
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "movarek/documents.hpp"
#include "support/test_support.hpp"
#include "verify/test_models.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::kInf;
using testing::keys;
using testing::make_model;

// min x0 + x1 subject to x0 + x1 >= 1 with both columns in [0, inf).
Model two_column_lp() {
  return make_model({1.0, 1.0}, {0.0, 0.0}, {kInf, kInf}, {1.0}, {kInf},
                    {{0, 0, 1.0}, {0, 1, 1.0}});
}

TEST(ResultDocument, DefaultResultOfAnLp) {
  const Model model = two_column_lp();
  const std::string text = result_json(model, Result{});
  // The text ends at the closing brace with no newline and opens with accuracy as the first key at
  // indent 2.
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.substr(0, 16), "{\n  \"accuracy\": ");
  const json doc = json::parse(text);
  EXPECT_EQ(keys(doc), (std::set<std::string>{"accuracy", "dual", "gpu_execution", "hardware",
                                              "message", "model", "objective", "performance",
                                              "presolve", "primal", "problem_type", "selection",
                                              "solver", "status", "version"}));
  // solver and version are fixed by the writer, not taken from the result.
  EXPECT_EQ(doc["solver"], "PELMORIX");
  EXPECT_EQ(doc["version"], "0.2.2");
  EXPECT_EQ(doc["status"], "UNKNOWN");
  EXPECT_EQ(doc["message"], "");
  EXPECT_EQ(doc["problem_type"], "LP");
  EXPECT_TRUE(doc["objective"].is_null());
  EXPECT_EQ(doc["primal"], json::array());
  EXPECT_EQ(doc["dual"], json::array());

  const json& m = doc["model"];
  EXPECT_EQ(keys(m), (std::set<std::string>{"name", "variable_names", "row_names", "fingerprint",
                                            "rows", "columns", "nonzeros"}));
  // Without names the model is called model, and columns and rows get x and r followed by their
  // index.
  EXPECT_EQ(m["name"], "model");
  EXPECT_EQ(m["variable_names"], json({"x0", "x1"}));
  EXPECT_EQ(m["row_names"], json({"r0"}));
  EXPECT_EQ(m["fingerprint"], model.fingerprint());
  EXPECT_EQ(m["rows"], 1);
  EXPECT_EQ(m["columns"], 2);
  EXPECT_EQ(m["nonzeros"], 2);
  // nonzeros must be a JSON integer, not a float.
  EXPECT_TRUE(m["nonzeros"].is_number_integer());

  const json& a = doc["accuracy"];
  // Nine measures plus finite make ten members; every measure is null while finite is false.
  EXPECT_EQ(a.size(), 10u);
  EXPECT_EQ(a["finite"], false);
  for (const char* k : {"primal_residual", "dual_residual", "relative_gap", "kkt_error",
                        "integrality", "primal_absolute", "dual_absolute", "complementarity",
                        "dual_bound"})
    EXPECT_TRUE(a.at(k).is_null()) << k;

  const json& p = doc["performance"];
  // Fifteen members: six floats and nine counters.
  EXPECT_EQ(p.size(), 15u);
  for (const char* k : {"total_seconds", "preprocess_seconds", "transfer_setup_seconds",
                        "iteration_seconds", "verification_seconds", "operator_norm_estimate"})
    EXPECT_TRUE(p.at(k).is_number_float()) << k;
  for (const char* k : {"iterations", "restarts", "rejected_steps", "weight_updates",
                        "polishing_iterations", "polishing_attempts", "monitor_checks",
                        "host_candidate_checks", "skipped_candidate_checks"})
    EXPECT_TRUE(p.at(k).is_number_integer() && p.at(k) == 0) << k;
  // The raw text shows a zero float printed as 0.0 and a zero count as 0.
  EXPECT_NE(text.find("\"total_seconds\": 0.0,"), std::string::npos);
  EXPECT_NE(text.find("\"iterations\": 0,"), std::string::npos);

  EXPECT_EQ(doc["hardware"], json({{"backend", "cpu"}, {"device", "CPU"}, {"precision", "FP64"}}));
  EXPECT_EQ(doc["presolve"],
            json({{"removed_rows", 0}, {"removed_columns", 0}, {"bounds_tightened", 0}}));
  EXPECT_EQ(doc["selection"], json({{"method", ""},
                                    {"relaxation_method", ""},
                                    {"device", "cpu"},
                                    {"reason", ""},
                                    {"estimated_gpu_bytes", 0.0}}));
  // estimated_gpu_bytes stays a float even at zero.
  EXPECT_TRUE(doc["selection"]["estimated_gpu_bytes"].is_number_float());
  EXPECT_EQ(doc["gpu_execution"],
            json({{"index_bits", 0}, {"cuda_graphs", false}, {"matrix_precision", "fp64"}}));
}

TEST(ResultDocument, ObjectiveFollowsSenseAndFiniteFlag) {
  Model model = two_column_lp();
  model.sense = -1.0;
  Result result;
  result.accuracy.objective = -5.0;
  result.accuracy.finite = true;
  // The written objective is sense times the stored one: -1 * -5 = 5.
  EXPECT_EQ(json::parse(result_json(model, result))["objective"], 5.0);
  result.accuracy.finite = false;  // the flag decides, not the value
  EXPECT_TRUE(json::parse(result_json(model, result))["objective"].is_null());
}

TEST(ResultDocument, IntegerModelsCarryMip) {
  Model model = two_column_lp();
  model.var_types[1] = VarType::integer;
  json doc = json::parse(result_json(model, Result{}));
  EXPECT_EQ(doc["problem_type"], "MILP");
  ASSERT_TRUE(doc.contains("mip"));
  // An integer column adds a mip member of 17 entries, with bound and gap null by default.
  EXPECT_EQ(doc["mip"].size(), 17u);
  EXPECT_TRUE(doc["mip"]["best_bound"].is_null());
  EXPECT_TRUE(doc["mip"]["relative_gap"].is_null());
  EXPECT_TRUE(doc["mip"]["nodes"].is_number_integer());

  model.sense = -1.0;
  Result result;
  result.best_bound = 7.0;
  result.relative_gap = 0.25;
  result.bounds_tightened = 3;
  doc = json::parse(result_json(model, result));
  // best_bound is flipped by sense too, 7 becoming -7, and bounds_tightened shows in both mip and
  // presolve.
  EXPECT_EQ(doc["mip"]["best_bound"], -7.0);
  EXPECT_EQ(doc["mip"]["relative_gap"], 0.25);
  EXPECT_EQ(doc["mip"]["bounds_tightened"], 3);
  EXPECT_EQ(doc["presolve"]["bounds_tightened"], 3);

  model.d = {1.0, 0.0};
  // A nonzero d together with an integer column gives MIQP.
  EXPECT_EQ(json::parse(result_json(model, Result{}))["problem_type"], "MIQP");
}

TEST(ResultDocument, OptionalMembersAndValueForms) {
  Model qp = make_model({0.0}, {0.0}, {1.0}, {}, {}, {});
  // Q alone makes the model a QP, and its entries are left out of nonzeros.
  qp.Q = Sparse::build(1, 1, {{0, 0, 1.0}});
  Result result;
  result.primal = {1.5, kInf, std::nan("")};
  result.dual = {-kInf};
  result.basis = {2, 0};
  result.dual_ray = {1.0, kInf};
  result.verified_margin = 0.5;
  result.matrix_precision = "mixed";
  result.backend = "gpu";
  const std::string text = result_json(qp, result);
  const json doc = json::parse(text);
  EXPECT_EQ(doc["problem_type"], "QP");
  EXPECT_EQ(doc["model"]["nonzeros"], 0);  // the quadratic part is not counted
  // Infinite and NaN entries both become null.
  EXPECT_EQ(doc["primal"], json::parse("[1.5, null, null]"));
  EXPECT_EQ(doc["dual"], json::parse("[null]"));
  // A basis with no fingerprint writes an empty one.
  EXPECT_EQ(doc["basis"], json({{"indices", {2, 0}}, {"fingerprint", ""}}));
  // A dual ray adds a certificate member holding the ray, with non-finite entries as null, and its
  // margin.
  EXPECT_EQ(doc["certificate"], json::parse(R"({"kind": "BOX_ROW_FARKAS",
      "dual_ray": [1.0, null], "verified_margin": 0.5})"));
  EXPECT_EQ(doc["gpu_execution"]["matrix_precision"], "mixed");
  EXPECT_EQ(doc["hardware"]["precision"], "FP64");
  // selection.device follows the result's backend, as hardware.backend does.
  EXPECT_EQ(doc["selection"]["device"], doc["hardware"]["backend"]);
  EXPECT_FALSE(doc.contains("mip"));
  // Top-level members come out in byte order of their keys.
  std::size_t last = 0;
  for (const char* k : {"\"accuracy\"", "\"basis\"", "\"certificate\"", "\"dual\"",
                        "\"gpu_execution\"", "\"hardware\"", "\"message\"", "\"model\"",
                        "\"objective\"", "\"performance\"", "\"presolve\"", "\"primal\"",
                        "\"problem_type\"", "\"selection\"", "\"solver\"", "\"status\"",
                        "\"version\""}) {
    // Searching for a newline plus two spaces before the key matches only top-level members, not
    // nested keys of the same name.
    const std::size_t at = text.find(std::string("\n  ") + k);
    ASSERT_NE(at, std::string::npos) << k;
    EXPECT_GT(at, last) << k;
    last = at;
  }
}

TEST(ResultDocument, TextFormsAndInvalidUtf8) {
  Model model = two_column_lp();
  model.name = "modèle";
  Result result;
  result.primal = {1.0, 0.1};
  const std::string text = result_json(model, result);
  EXPECT_NE(text.find("\"name\": \"modèle\""), std::string::npos);  // not \u-escaped
  // Arrays put one element per line, a level deeper, and an empty array stays on one line as [].
  EXPECT_NE(text.find("\"primal\": [\n    1.0,\n    0.1\n  ]"), std::string::npos);
  EXPECT_NE(text.find("\"dual\": [],"), std::string::npos);
  // Bytes that are not UTF-8 (a name or message from a file) become U+FFFD.
  result.message = "bad \xff byte";
  EXPECT_NE(result_json(model, result).find("\"message\": \"bad \xef\xbf\xbd byte\""),
            std::string::npos);
}

}  // namespace
}  // namespace movarek
