// Method dispatch of solve_continuous: the advisor road, its recovery to
// PDHG, checkpoint routing and the engines that arrive later.
#include <fstream>

#include "movarek/solver.hpp"
#include "movarek/stop.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;
using testing::kInf;
using testing::ModelBuilder;
using testing::pdhg_options;
using testing::two_row_lp;

// 4096 rows x0 + x1 <= 1 + i over a free x0 and a fixed x1, without
// presolve: the advisor counts 4096 transformed rows and picks the simplex,
// whose standard form also needs the bound row of x1 and so refuses it.
Model one_row_past_the_simplex_limit() {
  ModelBuilder b;
  // Column 0 has cost -1 and no bounds; column 1 is fixed at 0, so only x0 can move toward the
  // rows' upper limits.
  b.column(-1, -kInf, kInf);
  b.column(0, 0, 0);
  // Row i caps x0 at 1 + i, so the i = 0 row binds: x0 = 1 and the objective is -1, which the
  // recovery test expects.
  for (int i = 0; i < 4096; ++i) b.row({{0, 1}, {1, 1}}, -kInf, 1.0 + i);
  return b.build();
}

// Pins the CPU device and turns presolve off, so the advisor counts the rows exactly as the
// builder made them.
Options without_presolve(const char* method) {
  Options o;
  o.method = method;
  o.device = "cpu";
  o.presolve = false;
  return o;
}

TEST(SolveContinuous, AdvisedSimplexRecoversWithPdhg) {
  const Result r = solve_continuous(one_row_past_the_simplex_limit(), without_presolve("auto"));
  EXPECT_EQ(r.status, "OPTIMAL");
  // The reason string joins the advisor's text, the recovery note and then the PDHG engine's own
  // reason, in that order.
  EXPECT_EQ(r.reason,
            "Advisor: Explicit backend request; compact LP admits sparse basis factorization; "
            "recovery to PDHG; Explicit backend request");
  EXPECT_NEAR(r.accuracy.objective, -1.0, 1e-5);
  EXPECT_GT(r.iterations, 0);
  EXPECT_GT(r.total_seconds, 0.0);
}

// Two-row LP small enough that the advisor's simplex pick answers directly, so the reason carries
// no recovery note.
TEST(SolveContinuous, AdvisedSimplexAnswersCompactLps) {
  Options o;
  o.method = "auto";
  o.device = "cpu";
  const Result r = solve_continuous(two_row_lp(2), o);
  EXPECT_EQ(r.status, "OPTIMAL");
  EXPECT_EQ(r.method, "revised-primal-simplex");
  EXPECT_EQ(r.reason,
            "Advisor: Explicit backend request; compact LP admits sparse basis factorization; "
            "Explicit CPU simplex request");
  EXPECT_EQ(r.accuracy.objective, 1.25);
}

TEST(SolveContinuous, NoRecoveryWhenStoppedOrForAnExplicitMethod) {
  const Model big = one_row_past_the_simplex_limit();
  // An explicit simplex request reports the row-limit refusal as UNSUPPORTED and never falls back
  // to PDHG.
  Result r = solve_continuous(big, without_presolve("simplex"));
  EXPECT_EQ(r.status, "UNSUPPORTED");
  EXPECT_EQ(r.message, "Simplex transformed-row safety limit exceeded; use PDHG");
  EXPECT_EQ(r.reason, "Explicit CPU simplex request");

  Options o = without_presolve("auto");
  // A token that is already true stops the solve, so no recovery is tried even though the advisor
  // has already spoken.
  o.cancel_token = std::make_shared<std::atomic<bool>>(true);
  r = solve_continuous(big, o);
  EXPECT_EQ(r.status, "INTERRUPTED");
  EXPECT_EQ(r.reason.find("recovery"), std::string::npos);
  // rfind at position 0 checks that the reason starts with the advisor prefix.
  EXPECT_EQ(r.reason.rfind("Advisor: ", 0), 0u);
}

// min -0.5 x0 - 2 x1 with 0.5 x0 <= 5, x0 + 2 x1 >= 2, x >= 0: unbounded in x1.
// The advised simplex finds the improving ray and ends "UNKNOWN"; the PDHG
// recovery's steps then give out ("PDHG backtracking exhausted").
Model unbounded_lp() {
  ModelBuilder b;
  b.column(-0.5, 0, kInf);
  b.column(-2, 0, kInf);
  b.row({{0, 0.5}}, -kInf, 5);
  // The first row caps x0 at 10, but x1 has no upper bound and cost -2, so the objective falls
  // without limit along x1.
  b.row({{0, 1}, {1, 2}}, 2, kInf);
  return b.build();
}

TEST(SolveContinuous, AFailedRecoveryKeepsTheFirstAnswer) {
  Options o;
  o.method = "auto";
  o.device = "cpu";
  const Result r = solve_continuous(unbounded_lp(), o);
  EXPECT_EQ(r.status, "UNKNOWN");
  EXPECT_EQ(r.message, "Improving ray found; general recession certification required");
  EXPECT_EQ(r.method, "revised-primal-simplex");
  // When PDHG also fails, the simplex result is kept, and the failure note comes before the kept
  // run's full reason.
  EXPECT_EQ(r.reason,
            "Advisor: Explicit backend request; compact LP admits sparse basis factorization; "
            "recovery to PDHG failed: PDHG backtracking exhausted; "
            "Advisor: Explicit backend request; compact LP admits sparse basis factorization; "
            "Explicit CPU simplex request");
  // The kept answer still has one primal value per column, and its accuracy figures are finite.
  EXPECT_EQ(r.primal.size(), 2u);
  EXPECT_TRUE(r.accuracy.finite);
}

TEST(SolveContinuous, ResumeRoutingByCheckpointSchema) {
  const auto dir = testing::fresh_temp_dir("routing");
  // Writes the text to a file in the temporary directory and returns its path for Options::resume.
  const auto write = [&](const char* name, const char* text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  Options o;
  o.method = "simplex";
  // A simplex run writes a checkpoint that the auto run below resumes from.
  o.checkpoint_out = (dir / "simplex.json").string();
  ASSERT_EQ(solve_continuous(two_row_lp(2), o).status, "OPTIMAL");
  o.method = "auto";
  o.checkpoint_out.clear();
  o.resume = (dir / "simplex.json").string();
  // The checkpoint's schema sends the run to the simplex engine without the advisor, so the reason
  // has no Advisor prefix.
  const Result routed = solve_continuous(two_row_lp(2), o);
  EXPECT_EQ(routed.status, "OPTIMAL");
  EXPECT_EQ(routed.method, "revised-primal-simplex");
  EXPECT_EQ(routed.reason, "Explicit CPU simplex request");  // returned as the engine gave it

  o.resume = (dir / "missing.json").string();
  // A missing checkpoint file and one without a schema field both throw instead of solving.
  expect_error([&] { solve_continuous(two_row_lp(2), o); }, "Cannot open solver checkpoint");
  o.resume = write("bad.json", R"({"no_schema": 1})");
  testing::expect_error_containing([&] { solve_continuous(two_row_lp(2), o); }, "schema");
  std::filesystem::remove_all(dir);
}

TEST(SolveContinuous, FeaturesThisBuildLacksFailClearly) {
  struct Case {
    const char* label;
    std::function<void(Options&)> set;
    const char* message;
  };
  const Case cases[] = {
      {"cuda", [](Options& o) { o.device = "cuda"; },
       "CUDA backend not compiled; rebuild with -DMOVAREK_CUDA=ON"},
      {"gpu presolve", [](Options& o) { o.gpu_presolve = true; },
       "GPU propagation requires a CUDA build"},
      {"halpern guard", [](Options& o) { o.method = "rhpdhg"; },
       "Experimental Halpern supports continuous LP with --no-adaptive"},
  };
  // Each case changes one option from its defaults and must throw the given message; the label
  // names the case when it fails.
  for (const auto& c : cases) {
    Options o;
    c.set(o);
    expect_error([&] { solve_continuous(two_row_lp(2), o); }, c.message, c.label);
  }
  Options barrier;
  barrier.method = "barrier";
  // By contrast, the barrier method runs in this build and solves the same LP.
  const Result by_barrier = solve_continuous(two_row_lp(2), barrier);
  EXPECT_EQ(by_barrier.status, "OPTIMAL");
  EXPECT_EQ(by_barrier.method, "predictor-corrector-barrier");
}

TEST(SolveContinuous, HalpernVariantsSolveWithFixedSteps) {
  for (const char* method : {"halpern", "rhpdhg", "r2hpdhg"}) {
    Options o;
    o.method = method;
    // Adaptive steps must be off here, because the guard case above rejects rhpdhg under the
    // default options.
    o.adaptive = false;
    const Result r = solve_continuous(two_row_lp(2), o);
    EXPECT_EQ(r.status, "OPTIMAL") << method;
    // The result reports the requested variant name as its method, and the objective 1.25 matches
    // the simplex answer.
    EXPECT_EQ(r.method, method);
    EXPECT_NEAR(r.accuracy.objective, 1.25, 1e-5) << method;
  }
}

}  // namespace
}  // namespace movarek
