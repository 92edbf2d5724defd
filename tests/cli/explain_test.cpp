/*
 * Tests the explain and analyze commands by running the program and parsing the single JSON
 * document each prints. The explain document must have exactly fifteen keys. Its inspect keys must
 * match the inspect command's output, its analysis must equal analysis_json, and its automatic
 * selection must equal advise_model's advice under method "auto". Other tests check that analyze
 * options flow into the recommended configuration and the analysis, how the GPU hint switches at
 * one hundred thousand nonzeros, and how the structure section counts components, integer columns,
 * quadratic entries and transformed rows.
 */
#include "cli/explain.hpp"

#include <set>

#include "cli/analysis.hpp"
#include "cli/cli_fixtures.hpp"
#include "movarek/advisor.hpp"
#include "movarek/formats.hpp"
#include "solver/tiny_models.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::expect_failure;
using testing::kInf;
using testing::ProgramRun;
using testing::run_program;
using testing::TempDir;
using testing::tiny_model;
using testing::write_file;

// Runs the command on the model file and returns the printed document.
json printed(const std::vector<std::string>& args) {
  // The expectations record any failure first. Returning an empty object avoids parsing empty or
  // error output; a later at() lookup on it then fails the calling test.
  const ProgramRun run = run_program(args);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  if (run.exit_status != 0 || run.out.empty()) return json::object();
  EXPECT_EQ(run.out.back(), '\n');
  return json::parse(run.out);
}

// The model is written under name in dir, then explained with no options.
json explain_model(const TempDir& dir, const Model& model, const std::string& name) {
  const std::string path = dir.file(name);
  write_model(model, path);
  return printed({"explain", path});
}

TEST(ExplainCommand, FifteenMembersFromTheirSources) {
  TempDir dir("explain");
  const std::string lp = write_file(dir.path / "small.lp", testing::kSmallLp).string();
  // Arguments after the model path must not change the document or cause an error.
  const json doc = printed({"explain", lp, "--ignored", "arguments"});
  const std::set<std::string> expected_keys = {
      "name", "type", "rows", "columns", "nonzeros", "fingerprint", "gpu_storage_estimate_bytes",
      "analysis", "automatic_selection", "method", "gpu_suitability_heuristic", "verification",
      "structure", "recommended_configuration", "advisor_scope"};
  std::set<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.insert(key);
  EXPECT_EQ(keys, expected_keys);

  const json inspect = printed({"inspect", lp});
  // Every key inspect prints must appear in explain with the same value, so the two commands
  // cannot drift apart.
  for (const auto& [key, value] : inspect.items()) EXPECT_EQ(doc.at(key), value) << key;

  const Model model = read_model(lp);
  Options options;
  // Setting method to "auto" reproduces explain's default choice, so the analysis and the advice
  // can be computed independently and compared.
  options.method = "auto";
  EXPECT_EQ(doc.at("analysis"), analysis_json(model, options));
  // The top-level method mirrors the algorithm picked in the analysis selection.
  EXPECT_EQ(doc.at("method"), doc.at("analysis").at("selection").at("algorithm"));

  const Advice advice = advise_model(model, options, hardware_info());
  EXPECT_EQ(doc.at("automatic_selection"),
            json({{"method", advice.method},
                  {"device", advice.device},
                  {"reason", advice.reason},
                  {"available_gpu_bytes", 0.0},
                  {"estimated_gpu_bytes", advice.estimated_gpu_bytes},
                  {"transformed_rows", advice.transformed_rows},
                  {"coefficient_range", advice.coefficient_range},
                  {"newton_fill_estimate", advice.newton_fill_estimate},
                  {"policy", "deterministic structural heuristic; no performance guarantee"}}));
  // The small LP has only four nonzeros, far below the threshold, so the low hint is expected.
  EXPECT_EQ(doc.at("gpu_suitability_heuristic"), "Low: launch and transfer overhead may dominate");
  EXPECT_EQ(doc.at("verification"),
            "Original-space feasibility, projected stationarity, complementarity and "
            "conservative relaxation bounds; MIP tree proof is not independently replayed");
  EXPECT_EQ(doc.at("advisor_scope"),
            "Structural rule-based guidance, not a learned runtime prediction");
  // Two rows over both columns; x, y >= 0 and two one-sided rows.
  EXPECT_EQ(doc.at("structure"),
            json({{"integer_variables", 0},
                  {"quadratic_nonzeros", 0},
                  {"variable_components", 1},
                  {"component_scope",
                   "constraint and quadratic incidence; no automatic decomposition"},
                  {"transformed_row_estimate", 2}}));
  // With no options, the recommendation is the advisor's method and device plus fractional
  // branching, no cuts, the repair heuristic, ruiz scaling and fp64.
  EXPECT_EQ(doc.at("recommended_configuration"), json({{"method", advice.method},
                                                       {"device", advice.device},
                                                       {"branching", "fractional"},
                                                       {"cuts", false},
                                                       {"primal_heuristic", "repair"},
                                                       {"scaling", "ruiz"},
                                                       {"precision", "fp64"}}));
}

// For an integer model with no options, the method reads "branch-and-bound with X relaxations",
// where X is the advisor's method. With --cuts and --method barrier, it becomes branch-and-cut
// with barrier relaxations. An explicit method sets the analysis mode to "explicit", and presolve,
// node_limit and cuts reach the analysis configuration.
TEST(AnalyzeCommand, OptionsReachThePlan) {
  TempDir dir("analyze");
  const std::string milp = write_file(dir.path / "small_int.lp", testing::kSmallMilp).string();
  const json plain = printed({"explain", milp});
  EXPECT_EQ(plain.at("method"),
            "branch-and-bound with " + plain.at("automatic_selection").at("method").get<std::string>() +
                " relaxations");

  const json doc = printed({"analyze", milp, "--cuts", "--scaling", "combined", "--branching",
                            "reliability", "--primal-heuristic", "pump", "--method", "barrier",
                            "--device", "cpu", "--no-presolve", "--node-limit", "7"});
  EXPECT_EQ(doc.at("recommended_configuration"), json({{"method", "barrier"},
                                                       {"device", "cpu"},
                                                       {"branching", "reliability"},
                                                       {"cuts", true},
                                                       {"primal_heuristic", "pump"},
                                                       {"scaling", "combined"},
                                                       {"precision", "fp64"}}));
  EXPECT_EQ(doc.at("method"), "branch-and-cut with barrier relaxations");
  const json& analysis = doc.at("analysis");
  EXPECT_EQ(analysis.at("mode"), "explicit");
  EXPECT_EQ(analysis.at("configuration").at("presolve"), false);
  EXPECT_EQ(analysis.at("configuration").at("node_limit"), 7);
  EXPECT_EQ(analysis.at("configuration").at("cuts_enabled"), true);
  EXPECT_EQ(doc.at("structure").at("integer_variables"), 1);

  // Mixed precision passes when no device is forced; the next failure shows it is refused once
  // --device cpu is given.
  EXPECT_EQ(printed({"analyze", milp, "--matrix-precision", "mixed"})
                .at("recommended_configuration")
                .at("precision"),
            "mixed");
  // Words beyond device and method are checked when the plan is made.
  expect_failure(run_program({"analyze", milp, "--scaling", "weird"}),
                 "Unknown scaling: use ruiz or combined", "unknown scaling");
  expect_failure(run_program({"analyze", milp, "--matrix-precision", "mixed", "--device", "cpu"}),
                 "CUDA graphs and mixed matrix precision require a CUDA backend", "mixed on cpu");
}

// One row over k columns holds k stored entries.
Model one_row(std::int64_t k) {
  // Every column sits in row 0, so all k columns form one component and the model has k nonzeros.
  std::vector<Entry> entries;
  for (std::int64_t j = 0; j < k; ++j) entries.push_back({0, j, 1.0});
  const auto n = static_cast<std::size_t>(k);
  return tiny_model(1, k, entries, std::vector<double>(n, 1.0), std::vector<double>(n, 0.0),
                    std::vector<double>(n, kInf), {1}, {kInf});
}

TEST(ExplainCommand, GpuHintAboveOneHundredThousandEntries) {
  TempDir dir("explain-gpu");
  // The two sizes straddle the threshold: 100000 nonzeros still gets the low hint, and only 100001
  // switches to the crossover hint, so the comparison is strict.
  for (const std::int64_t k : {100000, 100001}) {
    const std::string path = dir.file("row" + std::to_string(k) + ".mps");
    write_model(one_row(k), path);
    const json doc = printed({"explain", path});
    EXPECT_EQ(doc.at("nonzeros"), k);
    EXPECT_EQ(doc.at("gpu_suitability_heuristic"),
              k > 100000 ? "Worth measuring CPU/GPU crossover"
                         : "Low: launch and transfer overhead may dominate")
        << k;
    EXPECT_EQ(doc.at("structure").at("variable_components"), 1);
  }
}

TEST(ExplainCommand, ComponentsAndTransformedRows) {
  TempDir dir("explain-structure");
  // Each row holds a single column: no column is joined to another.
  const Model singles = tiny_model(3, 3, {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}}, {1, 1, 1}, {0, 0, 0},
                                   {kInf, kInf, kInf}, {-kInf, -kInf, -kInf}, {1, 1, 1});
  const json single_doc = explain_model(dir, singles, "singles.json");
  // The three columns share nothing, so there are three components. Each row has only an upper
  // bound and counts once, giving 3 transformed rows.
  EXPECT_EQ(single_doc.at("structure").at("variable_components"), 3);
  EXPECT_EQ(single_doc.at("structure").at("transformed_row_estimate"), 3);

  // Row 0 joins columns 0 and 1; the quadratic entry joins 2 and 3, which
  // share no row; column 4 stands alone.
  Model joined = tiny_model(1, 5, {{0, 0, 1}, {0, 1, 1}}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0},
                            {1, 1, 1, 1, 1}, {-kInf}, {1});
  // The Q entries join columns 2 and 3, row 0 joins 0 and 1, and column 4 stands alone, giving 3
  // components. All four stored Q entries count toward quadratic_nonzeros, including both
  // off-diagonal ones.
  joined.Q = Sparse::build(5, 5, {{2, 2, 1}, {2, 3, 0.5}, {3, 2, 0.5}, {3, 3, 1}});
  // One integer column together with a nonempty Q makes the type MIQP.
  joined.var_types[4] = VarType::integer;
  const json joined_doc = explain_model(dir, joined, "joined.json");
  EXPECT_EQ(joined_doc.at("structure").at("variable_components"), 3);
  EXPECT_EQ(joined_doc.at("structure").at("quadratic_nonzeros"), 4);
  EXPECT_EQ(joined_doc.at("structure").at("integer_variables"), 1);
  EXPECT_EQ(joined_doc.at("type"), "MIQP");

  // Columns: free, one-sided, fixed (none of them counts) and boxed (one).
  // Rows: equality (one), ranged (two), lower only (one), upper only (one),
  // free (none).
  const Model bounds =
      tiny_model(5, 4, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 0, 1}}, {1, 1, 1, 1},
                 {-kInf, 0, 5, -1}, {kInf, kInf, 5, 1}, {3, 1, 1, -kInf, -kInf},
                 {3, 2, kInf, 4, kInf});
  const json bounds_doc = explain_model(dir, bounds, "bounds.json");
  // Trace: equality 1 + ranged 2 + lower only 1 + upper only 1 + free 0 = 5 from the rows, plus 1
  // from the boxed column [-1, 1], gives 6.
  EXPECT_EQ(bounds_doc.at("structure").at("transformed_row_estimate"), 6);
  // The advisor computes the same count under explain_options, so the structure estimate and the
  // automatic selection agree.
  EXPECT_EQ(bounds_doc.at("automatic_selection").at("transformed_rows"),
            advise_model(bounds, explain_options(), hardware_info()).transformed_rows);
}

}  // namespace
}  // namespace movarek
