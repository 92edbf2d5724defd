#include "mip/driver.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "mip/enumerated_models.hpp"
#include "mip/search_models.hpp"
#include "movarek/formats.hpp"
#include "movarek/mip.hpp"
#include "movarek/solver.hpp"
#include "movarek/stop.hpp"
#include "movarek/verify.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::SmallModel;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One configuration of the search per model, rotating through every
// branching rule, node selection, heuristic choice and cut setting.
struct Configuration {
  const char* branching;
  const char* node_selection;
  const char* heuristic;
  bool cuts;
};

Configuration configuration(std::size_t k) {
  static const char* const kBranching[] = {"fractional", "reliability"};
  static const char* const kSelection[] = {"best-bound", "depth-first", "best-estimate"};
  static const char* const kHeuristic[] = {"repair", "pump", "rins", "local", "all"};
  return {kBranching[k % 2], kSelection[(k / 2) % 3], kHeuristic[(k / 6) % 5], (k / 30) % 2 == 1};
}

// The check against listing: best bound <= optimum <= incumbent objective,
// "OPTIMAL" only within the gap, "INFEASIBLE" only when no point exists, and
// every incumbent verified on the model.
TEST(SolveMip, AgreesWithListingOnRandomSmallModels) {
#ifdef PELMORIX_SANITIZED
  constexpr std::size_t kModels = 300;
#else
  constexpr std::size_t kModels = 1200;
#endif
  std::mt19937_64 rng(20240611);
  std::map<std::string, int> statuses;
  std::int64_t total_nodes = 0;
  int deep = 0;
  int feasible = 0, infeasible = 0, proven_optimal = 0, proven_infeasible = 0;
  for (std::size_t k = 0; k < kModels; ++k) {
    const SmallModel s = k % 3 == 2 ? testing::random_knapsack_model(rng)
                                    : testing::random_search_model(rng);
    const Configuration c = configuration(k);
    Options o = testing::search_options();
    o.branching = c.branching;
    o.node_selection = c.node_selection;
    o.primal_heuristic = c.heuristic;
    o.cuts = c.cuts;
    const Result r = solve(s.model, o);
    const std::optional<double> optimum = testing::listed_optimum(s);
    std::ostringstream label;
    label << "model " << k << " (" << c.branching << ", " << c.node_selection << ", "
          << c.heuristic << (c.cuts ? ", cuts" : "") << "): status " << r.status;
    SCOPED_TRACE(label.str());
    statuses[r.status] += 1;
    total_nodes += r.nodes;
    deep += r.nodes > 10;
    EXPECT_TRUE(r.status == "OPTIMAL" || r.status == "INFEASIBLE" || r.status == "UNKNOWN" ||
                r.status == "NODE_LIMIT" || r.status == "TIME_LIMIT");
    EXPECT_EQ(r.method, c.cuts ? "branch-and-cut" : "branch-and-bound");

    if (!r.primal.empty()) {
      const Accuracy a = verify(s.model, r.primal, std::vector<double>(s.model.row_lower.size()));
      EXPECT_TRUE(a.finite);
      EXPECT_LE(a.primal_residual, o.tol);
      EXPECT_LE(a.integrality, o.integer_tol);
      EXPECT_EQ(a.objective, r.accuracy.objective);
    }
    if (!optimum) {
      ++infeasible;
      proven_infeasible += r.status == "INFEASIBLE";
      EXPECT_NE(r.status, "OPTIMAL");
      EXPECT_TRUE(r.primal.empty());
      continue;
    }
    ++feasible;
    const double opt = *optimum;
    EXPECT_NE(r.status, "INFEASIBLE");
    EXPECT_LE(r.best_bound, opt + 1e-9 * (1 + std::fabs(opt)));
    if (!r.primal.empty()) {
      // Incumbents meet the rows within the tolerance; only a continuous
      // column can use that room to come below the optimum.
      const double slack = s.has_continuous ? 1e-4 * (1 + std::fabs(opt)) : 1e-9;
      EXPECT_GE(r.accuracy.objective, opt - slack);
      EXPECT_LE(r.best_bound, r.accuracy.objective);
    }
    if (r.status == "OPTIMAL") {
      ++proven_optimal;
      ASSERT_FALSE(r.primal.empty());
      const double incumbent = r.accuracy.objective;
      EXPECT_LE(r.relative_gap, o.mip_gap);
      EXPECT_LE(incumbent - opt, o.mip_gap * std::max(std::fabs(incumbent), 1.0) + 1e-9);
    }
  }
  // The check means something only when most answers are decided.
  EXPECT_GT(feasible, static_cast<int>(kModels) / 3);
  EXPECT_GT(infeasible, static_cast<int>(kModels) / 25);
  EXPECT_GE(proven_optimal, feasible * 9 / 10);
  EXPECT_GE(proven_infeasible, infeasible * 9 / 10);
  std::ostringstream seen;
  for (const auto& [status, count] : statuses) seen << status << " " << count << "; ";
  seen << "infeasible models " << infeasible << ", nodes " << total_nodes
       << ", models past 10 nodes " << deep;
  RecordProperty("statuses", seen.str());
  EXPECT_GT(deep, static_cast<int>(kModels) / 10);
}


// min -3x - 2y over integers in [0, 5] with x + y <= 3.5 and x <= 2.4:
// relaxation (2.4, 1.1) at -9.4; rounding gives (2, 1) at -8, the optimum.
Model gap_model() {
  testing::ModelBuilder b;
  b.column(-3, 0, 5, 0, VarType::integer);
  b.column(-2, 0, 5, 0, VarType::integer);
  b.row({{0, 1}, {1, 1}}, -kInf, 3.5);
  b.row({{0, 1}}, -kInf, 2.4);
  return b.build();
}

Model empty_domain_model() {
  testing::ModelBuilder b;
  b.column(1, 0, 5, 0, VarType::integer);
  b.column(1, 0.2, 0.8, 0, VarType::integer);
  b.row({{0, 1}, {1, 1}}, 1, kInf);
  return b.build();
}

// Binaries with x0 + x1 >= 3: no point, already at the root.
Model infeasible_root_model() {
  testing::ModelBuilder b;
  b.column(1, 0, 1, 0, VarType::binary);
  b.column(1, 0, 1, 0, VarType::binary);
  b.row({{0, 1}, {1, 1}}, 3, kInf);
  return b.build();
}

class SearchRun : public ::testing::Test {
 protected:
  void SetUp() override { dir = testing::fresh_temp_dir("solve_mip"); }
  void TearDown() override {
    interrupted.store(0);
    std::filesystem::remove_all(dir);
  }
  std::string path(const char* name) const { return (dir / name).string(); }
  static nlohmann::json read(const std::string& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in);
  }
  std::filesystem::path dir;
};

TEST_F(SearchRun, StatusesAndCountersAtTheEdges) {
  struct Case {
    const char* label;
    Model model;
    std::function<void(Options&)> set;
    const char* status;
    const char* message;
    std::int64_t nodes;
    std::int64_t remaining;
    double best_bound;
    bool checkpoint;  // a checkpoint file exists afterwards
  };
  const char* const kUnknown =
      "Unresolved LP leaves retained; no unverified primal objective was used to prune";
  std::vector<Case> cases;
  cases.push_back({"empty integer domain", empty_domain_model(), [](Options&) {}, "INFEASIBLE",
                   "Integer variable has empty integer domain", 0, 0, -kInf, false});
  cases.push_back({"node limit 0", gap_model(), [](Options& o) { o.node_limit = 0; },
                   "NODE_LIMIT", "", 0, 1, -kInf, true});
  cases.push_back({"time limit 0", gap_model(), [](Options& o) { o.time_limit = 0; },
                   "TIME_LIMIT", "", 0, 1, -kInf, true});
  cases.push_back({"interrupt flag", gap_model(), [](Options&) { interrupted.store(1); },
                   "INTERRUPTED", "", 0, 1, -kInf, true});
  cases.push_back({"cancel token", gap_model(),
                   [](Options& o) { o.cancel_token = std::make_shared<std::atomic<bool>>(true); },
                   "INTERRUPTED", "", 0, 1, -kInf, true});
  cases.push_back({"infeasible root", infeasible_root_model(), [](Options&) {}, "INFEASIBLE", "",
                   1, 0, kInf, true});
  cases.push_back({"infeasible root, relaxation decides", infeasible_root_model(),
                   [](Options& o) { o.presolve = false; }, "INFEASIBLE", "", 1, 0, kInf, true});
  cases.push_back({"integral root", testing::integral_root_model(), [](Options&) {}, "OPTIMAL", "",
                   1, 0, 1.0, true});
  // Without presolve, so that propagation does not tighten x <= 2.4 first.
  cases.push_back({"gap closed at the root", gap_model(),
                   [](Options& o) {
                     o.mip_gap = 0.2;
                     o.presolve = false;
                   },
                   "OPTIMAL", "", 1, 0, -9.4, true});
  cases.push_back({"node limit with the gap open", gap_model(),
                   [](Options& o) {
                     o.node_limit = 1;
                     o.mip_gap = 0.1;
                     o.presolve = false;
                   },
                   "NODE_LIMIT", "", 1, 2, -9.4, true});
  // PDHG without iterations returns its start: the zero point, integral and
  // infeasible, so the root can be neither used as an incumbent nor branched.
  cases.push_back({"unresolved root", testing::integral_root_model(),
                   [](Options& o) {
                     o.method = "pdhg";
                     o.iteration_limit = 0;
                   },
                   "UNKNOWN", kUnknown, 1, 1, 0.0, true});
  // PDHG without iterations returns the warm start (0, 1) with a zero dual:
  // the point becomes an incumbent at 2, and the zero dual bounds the root
  // by 0 only, which leaves the gap open; the point is integral, so nothing
  // is branched and the root stays unresolved. The optimum (1, 0) as warm
  // start ends the same way ("UNKNOWN", bound 0): the zero dual that comes
  // with it proves no more.
  cases.push_back({"unresolved root with an incumbent", testing::integral_root_model(),
                   [](Options& o) {
                     o.method = "pdhg";
                     o.iteration_limit = 0;
                     o.warm_start_primal = {0, 1};
                   },
                   "UNKNOWN", kUnknown, 1, 1, 0.0, true});
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    Options o = testing::search_options();
    o.checkpoint_out = path("edge.json");
    std::filesystem::remove(o.checkpoint_out);
    c.set(o);
    const Result r = solve_mip(c.model, o);
    interrupted.store(0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.nodes, c.nodes);
    EXPECT_EQ(r.nodes_remaining, c.remaining);
    if (std::isinf(c.best_bound)) {
      EXPECT_EQ(r.best_bound, c.best_bound);
    } else {
      EXPECT_NEAR(r.best_bound, c.best_bound, 1e-4);
    }
    EXPECT_EQ(std::filesystem::exists(o.checkpoint_out), c.checkpoint);
    EXPECT_EQ(r.method, "branch-and-bound");
    EXPECT_GT(r.total_seconds, 0.0);
    if (r.primal.empty()) {
      EXPECT_EQ(r.relative_gap, kInf);
      EXPECT_FALSE(r.accuracy.finite);
    } else {
      EXPECT_TRUE(r.accuracy.finite);
      EXPECT_NEAR(r.relative_gap,
                  std::max(r.accuracy.objective - r.best_bound, 0.0) /
                      std::max(std::fabs(r.accuracy.objective), 1.0),
                  1e-12);
    }
    if (c.checkpoint) {
      EXPECT_EQ(read(o.checkpoint_out).at("statistics").at("nodes"), c.nodes);
    }
  }
}

TEST_F(SearchRun, AnIntegralRootIsTheAnswerWithAndWithoutCuts) {
  for (const bool cuts : {false, true}) {
    Options o = testing::search_options();
    o.cuts = cuts;
    const Result r = solve_mip(testing::integral_root_model(), o);
    EXPECT_EQ(r.status, "OPTIMAL");
    EXPECT_EQ(r.nodes, 1);
    EXPECT_EQ(r.method, cuts ? "branch-and-cut" : "branch-and-bound");
    EXPECT_FALSE(r.relaxation_method.empty());
    EXPECT_EQ(r.primal, (std::vector<double>{1, 0}));
    EXPECT_EQ(r.accuracy.objective, 1.0);
    EXPECT_LE(r.best_bound, 1.0);
    EXPECT_GE(r.best_bound, 1.0 - 1e-4);
  }
}

TEST_F(SearchRun, BranchingFindsTheOptimumAndCountsEveryRelaxation) {
  Options o = testing::search_options();
  o.verbose = true;
  ::testing::internal::CaptureStderr();
  const Result r = solve_mip(testing::branching_model(), o);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, "OPTIMAL");
  EXPECT_EQ(r.primal, (std::vector<double>{4, 0}));
  EXPECT_EQ(r.accuracy.objective, -20.0);
  EXPECT_GT(r.nodes, 1);
  EXPECT_EQ(r.nodes_remaining, 0);
  EXPECT_GT(r.iterations + r.preprocess_seconds, 0.0);
  EXPECT_NE(lines.find("node=0 relaxation_status="), std::string::npos);
  EXPECT_NE(lines.find(" safe_bound="), std::string::npos);
  EXPECT_EQ(solve_mip(testing::integer_infeasible_model(), testing::search_options()).status,
            "INFEASIBLE");
}

// The smallest model seen to end "UNKNOWN" with its optimum 4 in hand: the
// root's bounds from the widened rows (x1 >= 1 - 4e-6 beside the row
// x1 >= 1) once left PDHG a near-duplicate pair it did not resolve.
constexpr const char* kEdgeB = R"({"name": "edgeB", "sense": "min",
 "objective": {"linear": [1, 1, 1, 1], "offset": 0.0, "quadratic_diagonal": [1, 2, 2, 0],
               "quadratic_sparse": [[0, 0, -1], [1, 2, 1], [2, 1, 1]]},
 "variables": [{"name": "x0", "lb": 0.0, "ub": 10.0, "type": "integer"},
               {"name": "x1", "lb": 0.0, "ub": 10.0, "type": "continuous"},
               {"name": "x2", "lb": 0.0, "ub": 10.0, "type": "continuous"},
               {"name": "x3", "lb": 0.0, "ub": 10.0, "type": "continuous"}],
 "constraints": [{"name": "r0", "coefficients": {"x0": 1}, "lb": 1.0, "ub": null},
                 {"name": "r1", "coefficients": {"x1": 1}, "lb": 1.0, "ub": null},
                 {"name": "r2", "coefficients": {"x3": 1}, "lb": 1.0, "ub": null}]})";

Model json_model(const char* text) {
  std::istringstream in(text);
  Model m = model_from_json(in);
  m.validate();
  return m;
}

// min z1 + z2 + x over free z with z1 - z2 = 0, z1 + z2 - x >= 0 and x
// integer in [1, 2]: the root is integral (x = 1, z = (1/2, 1/2)) and
// optimal at 2, but the reduced costs of the basic free columns are only
// known to be near zero, and no single row bounds either z.
Model free_pair_search_model() {
  testing::ModelBuilder b;
  b.column(1, -kInf, kInf);
  b.column(1, -kInf, kInf);
  b.column(1, 1, 2, 0, VarType::integer);
  b.row({{0, 1}, {1, -1}}, 0, 0);
  b.row({{0, 1}, {1, 1}, {2, -1}}, 0, kInf);
  return b.build();
}

// min z^2 + x over a free z with z + x >= 1.5 and x integer in [0, 3]: the
// root is integral (x = 1, z = 1/2) and optimal at 1.25; z is bounded
// below by the row, above by nothing but the quadratic.
Model free_square_search_model() {
  testing::ModelBuilder b;
  b.column(0, -kInf, kInf, 2);
  b.column(1, 0, 3, 0, VarType::integer);
  b.row({{0, 1}, {1, 1}}, 1.5, kInf);
  return b.build();
}

// A random convex MIQP cut down to one integer column, five continuous ones
// (four free) and one row: its root relaxation is integral, and PDHG's
// answer at the tolerance gives a bound 1.2e-4 (relative) below it, short of
// the gap by its own inaccuracy.
constexpr const char* kInaccurateRoot = R"({"name": "inaccurate_root", "sense": "min",
 "objective": {"linear": [2, -3, -0.5, 1.5, 1.5, 1], "offset": 0,
  "quadratic_diagonal": [10, 6, 3, 10, 2, 4],
  "quadratic_sparse": [[0, 1, 4], [0, 2, 2], [0, 4, 2], [1, 0, 4], [1, 3, -6], [1, 4, 2],
                       [2, 0, 2], [2, 3, 1], [3, 1, -6], [3, 2, 1], [3, 4, -2], [3, 5, 2],
                       [4, 0, 2], [4, 1, 2], [4, 3, -2], [5, 3, 2]]},
 "variables": [{"name": "x1", "lb": -2, "ub": -1, "type": "integer"},
               {"name": "x3", "lb": null, "ub": null, "type": "continuous"},
               {"name": "x5", "lb": null, "ub": null, "type": "continuous"},
               {"name": "x7", "lb": null, "ub": null, "type": "continuous"},
               {"name": "x8", "lb": -1.5, "ub": null, "type": "continuous"},
               {"name": "x9", "lb": null, "ub": null, "type": "continuous"}],
 "constraints": [{"name": "r0", "coefficients": {"x5": 2}, "lb": 6, "ub": null}]})";

TEST_F(SearchRun, SearchesThatHeldTheirOptimumProveIt) {
  struct Case {
    const char* label;
    Model model;
    double optimum;
  };
  const Case cases[] = {
      {"edgeB", json_model(kEdgeB), 4.0},
      {"free columns at an integral root", free_pair_search_model(), 2.0},
      {"a free column of the quadratic", free_square_search_model(), 1.25},
      {"a bound short of the gap by inaccuracy", json_model(kInaccurateRoot), -277.0 / 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Options o = testing::search_options();
    o.verbose = true;
    ::testing::internal::CaptureStderr();
    const Result r = solve_mip(c.model, o);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, "OPTIMAL") << lines;
    EXPECT_EQ(r.nodes, 1);
    // An incumbent meets the rows within the tolerance, which a continuous
    // column may use to come below the optimum.
    EXPECT_NEAR(r.accuracy.objective, c.optimum, 1e-5);
    EXPECT_LE(r.relative_gap, o.mip_gap);
    EXPECT_LE(r.best_bound, c.optimum);
    // The root relaxation itself is solved, never left at a limit.
    EXPECT_NE(lines.find("node=0 relaxation_status=OPTIMAL"), std::string::npos) << lines;
  }
}

// The node model gives a free z the node's propagated bounds for the
// simplex's sake, and a z bounded on one side the model's own: either way
// the ray of an infeasible node is proven over the node's box, and the
// automatic method pays no PDHG recovery for it. Node relaxations are capped
// at a few hundred iterations, where the simplex ends and a PDHG recovery
// stops at its limit, as it does on the large models whose infeasible nodes
// were left unresolved.
TEST(SolveMip, InfeasibleNodesAreProvenOverTheirBoxWhereTheObjectiveColumnIsUnbounded) {
  for (const double z_lower : {-kInf, 0.0}) {
    for (const char* method : {"simplex", "auto", "auto with cuts"}) {
      SCOPED_TRACE(std::string(method) + ", z from " + std::to_string(z_lower));
      Options o = testing::search_options();
      o.cuts = std::string(method) == "auto with cuts";
      o.method = o.cuts ? "auto" : method;
      o.iteration_limit = 400;
      o.verbose = true;
      ::testing::internal::CaptureStderr();
      const Result r = solve_mip(testing::objective_column_model(z_lower), o);
      const std::string lines = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(r.status, "OPTIMAL") << lines;
      EXPECT_NEAR(r.accuracy.objective, 3490.0, 1e-6);
      EXPECT_LE(r.best_bound, 3490.0 + 1e-9);
      EXPECT_EQ(r.nodes_remaining, 0);
      // Every node relaxation answered or proven: none left unresolved, and
      // none handed to PDHG (which ends at its iteration limit here).
      EXPECT_EQ(lines.find("unresolved_node="), std::string::npos) << lines;
      EXPECT_EQ(lines.find("relaxation_status=ITERATION_LIMIT"), std::string::npos) << lines;
    }
  }
}

TEST_F(SearchRun, TheProgramSolvesEdgeB) {
  const std::string model = path("edgeB.json");
  std::ofstream(model) << kEdgeB;
  const testing::ProgramRun run = testing::run_program({"solve", model});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  EXPECT_EQ(doc.at("status"), "OPTIMAL");
  EXPECT_NEAR(doc.at("objective").get<double>(), 4.0, 1e-6);
}

// Random small convex MILPs and MIQPs with free, one-sided and boxed
// columns (and every fourth pair with boxed columns only) against the
// enumeration of their integer points (the larger sample and its table:
// bench/enumerated_search.cpp): never a wrong answer, and few searches that
// end "UNKNOWN" with a feasible model (more than a third of the MIQPs and a
// fifth of the MILPs with some unbounded column did, most of them holding
// the optimum, and about one in twenty boxed MIQPs).
TEST(SolveMip, AgreesWithEnumerationOnRandomConvexMixedModels) {
  std::mt19937_64 rng(20261215);
  const int models = 96 / testing::kModelShare;
  const Options o = testing::search_options();
  int decided = 0, unknown = 0;
  for (int k = 0; k < models; ++k) {
    const testing::MixedModel s = testing::random_mixed_model(rng, k % 2 == 1, k % 4 >= 2);
    const testing::EnumeratedAnswer answer = testing::enumerated_answer(s);
    const Result r = solve(s.model, o);
    const testing::Verdict v = testing::judge(s, answer, r, o);
    SCOPED_TRACE("model " + std::to_string(k) + ": status " + r.status);
    EXPECT_EQ(v.wrong, "");
    decided += answer.kind != testing::EnumeratedAnswer::undecided;
    unknown += r.status == "UNKNOWN" && answer.kind == testing::EnumeratedAnswer::feasible;
  }
  EXPECT_GE(decided, models * 9 / 10);
  EXPECT_LE(unknown, models / 32);
}

TEST(CheckpointSchedule, DueAtTheFirstCountAtOrAfterTheDueCount) {
  EXPECT_EQ(first_checkpoint_due(0, 3), 0);
  EXPECT_EQ(first_checkpoint_due(6, 3), 6);
  EXPECT_EQ(first_checkpoint_due(7, 3), 9);
  EXPECT_EQ(first_checkpoint_due(7, 0), 7);
  EXPECT_EQ(next_checkpoint_due(0, 3), 3);
  // A sub-search jumps from 2 over 3 and 6 to 8: written at 8, next at 11.
  EXPECT_EQ(next_checkpoint_due(8, 3), 11);
  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(next_checkpoint_due(top - 1, 3), top);
  EXPECT_EQ(first_checkpoint_due(top - 1, 5), top);

  // Loop tops as a search with sub-searches meets them: the count stays for
  // a discarded node and jumps by a sub-search's nodes. Every jump over a
  // due count still writes, and the schedule goes on from the written count.
  struct Run {
    std::int64_t start, interval;
    std::vector<std::int64_t> tops, written;
  };
  const Run runs[] = {
      {0, 3, {0, 0, 1, 2, 3, 3, 4, 5, 6, 7}, {0, 3, 6}},
      {0, 3, {0, 1, 2, 8, 9, 10, 11, 12, 30, 31, 32, 33}, {0, 8, 11, 30, 33}},
      {0, 1, {0, 1, 1, 5, 6}, {0, 1, 5, 6}},
      {7, 5, {7, 8, 10, 11, 14, 15}, {10, 15}},   // resumed at 7
      {10, 5, {10, 11, 15, 40}, {10, 15, 40}},    // resumed at a multiple
      {0, 0, {0, 1, 1, 2}, {0, 1, 2}},            // an interval below 1 counts as 1
  };
  for (const Run& run : runs) {
    CheckpointSchedule schedule(run.start, run.interval);
    std::vector<std::int64_t> written;
    for (const std::int64_t nodes : run.tops)
      if (schedule.take(nodes)) written.push_back(nodes);
    EXPECT_EQ(written, run.written) << "start " << run.start << ", interval " << run.interval;
  }
}

TEST(RoundIntegerBounds, InwardBelowTwoToTheFiftyTwo) {
  testing::ModelBuilder b;
  b.column(0, 0.2, 3.7, 0, VarType::integer);
  b.column(0, -2.5, 0.5);
  b.column(0, -kInf, 2.5, 0, VarType::integer);
  b.column(0, 0, 1, 0, VarType::binary);
  Model m = b.build();
  std::vector<double> lb = m.col_lower, ub = m.col_upper;
  const double big = std::ldexp(1.0, 53) + 1;  // not rounded
  lb[3] = -0.5;
  ub[3] = big;
  EXPECT_TRUE(round_integer_bounds(m, lb, ub));
  EXPECT_EQ(lb, (std::vector<double>{1, -2.5, -kInf, -0.0}));
  EXPECT_EQ(ub, (std::vector<double>{3, 0.5, 2, big}));
  lb[0] = 3.2;
  EXPECT_FALSE(round_integer_bounds(m, lb, ub));
}

// A knapsack model whose search takes at least 30 nodes under `o`.
Model deep_model(const Options& o) {
  std::mt19937_64 rng(99);
  while (true) {
    Model m = testing::random_knapsack_model(rng).model;
    if (solve_mip(m, o).nodes >= 30) return m;
  }
}

TEST_F(SearchRun, AResumedSearchEndsAsTheUninterruptedOne) {
  struct Case {
    const char* branching;
    const char* heuristic;
    bool cuts;
  };
  const Case cases[] = {{"fractional", "repair", false},
                        {"reliability", "all", false},
                        {"fractional", "all", true},
                        {"reliability", "rins", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.branching) + " " + c.heuristic + (c.cuts ? " cuts" : ""));
    Options o = testing::search_options();
    o.branching = c.branching;
    o.primal_heuristic = c.heuristic;
    o.cuts = c.cuts;
    const Model m = deep_model(o);
    const Result whole = solve_mip(m, o);

    // Stopped at 12 nodes with checkpoints every 5, then resumed twice: once
    // to 25 nodes with another interval, once to the end.
    Options first = o;
    first.node_limit = 12;
    first.checkpoint_nodes = 5;
    first.checkpoint_out = path("tree.json");
    const Result stopped = solve_mip(m, first);
    ASSERT_EQ(stopped.status, "NODE_LIMIT");
    const nlohmann::json saved = read(first.checkpoint_out);
    EXPECT_EQ(saved.at("statistics").at("nodes"), stopped.nodes);
    EXPECT_EQ(saved.at("queue").size(), static_cast<std::size_t>(stopped.nodes_remaining));
    Options second = o;
    second.node_limit = 25;
    second.checkpoint_nodes = 7;
    second.time_limit = 40;
    second.resume = first.checkpoint_out;
    second.checkpoint_out = path("tree2.json");
    const Result middle = solve_mip(m, second);
    EXPECT_GE(middle.nodes, 25);
    Options last = o;
    last.resume = second.checkpoint_out;
    const Result resumed = solve_mip(m, last);

    EXPECT_EQ(resumed.status, whole.status);
    EXPECT_EQ(resumed.accuracy.objective, whole.accuracy.objective);
    EXPECT_EQ(resumed.primal, whole.primal);
    EXPECT_EQ(resumed.best_bound, whole.best_bound);
    EXPECT_EQ(resumed.nodes, whole.nodes);
    EXPECT_EQ(resumed.strong_branch_probes, whole.strong_branch_probes);
    EXPECT_EQ(resumed.cuts_added, whole.cuts_added);
  }
}

TEST_F(SearchRun, ResumeRefusesAnotherConfigurationButTakesOtherLimits) {
  Options o = testing::search_options();
  o.node_limit = 3;
  o.checkpoint_out = path("tree.json");
  const Model m = testing::branching_model();
  ASSERT_EQ(solve_mip(m, o).status, "NODE_LIMIT");
  const std::function<void(Options&)> refused[] = {
      [](Options& r) { r.branching = "reliability"; },
      [](Options& r) { r.node_selection = "depth-first"; },
      [](Options& r) { r.tol = 1e-7; },
      [](Options& r) { r.threads = 2; },
  };
  for (const auto& change : refused) {
    Options r = testing::search_options();
    r.resume = o.checkpoint_out;
    change(r);
    testing::expect_error([&] { solve_mip(m, r); },
                          "Checkpoint model, schema or solver configuration mismatch");
  }
  Options r = testing::search_options();
  r.resume = o.checkpoint_out;
  r.node_limit = 500;
  r.time_limit = 20;
  r.checkpoint_nodes = 2;
  const Result resumed = solve_mip(m, r);
  EXPECT_EQ(resumed.status, "OPTIMAL");
  EXPECT_EQ(resumed.accuracy.objective, -20.0);
  EXPECT_GT(resumed.nodes, 3);
}

}  // namespace
}  // namespace movarek
