// The revised simplex driver on models given to it directly (no presolve):
// its ends, limits, warm bases, pivot rules, checkpoints and the answer that
// belongs to the reported basis.
#include "engines/simplex.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "engines/simplex_form.hpp"
#include "movarek/checkpoint.hpp"
#include "movarek/stop.hpp"
#include "movarek/verify.hpp"
#include "engines/simplex_models.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::ModelBuilder;
using testing::beale;
using testing::simplex_options;
using testing::worked_example;

// The basic solution of `basis` on the form of `model`, mapped to the model,
// by a dense solve of its own.
std::vector<double> basic_primal(const Model& model, const std::vector<std::int64_t>& basis) {
  StandardForm f = build_standard_form(model);
  const std::size_t m = f.b.size();
  std::vector<std::vector<double>> B(m, std::vector<double>(m + 1, 0.0));
  for (std::size_t k = 0; k < m; ++k)
    for (std::int64_t e = f.At.row_ptr[basis[k]]; e < f.At.row_ptr[basis[k] + 1]; ++e)
      B[f.At.col_idx[e]][k] = f.At.values[e];
  for (std::size_t i = 0; i < m; ++i) B[i][m] = f.b[i];
  for (std::size_t p = 0; p < m; ++p) {  // Gauss-Jordan with partial pivoting
    std::size_t best = p;
    for (std::size_t i = p + 1; i < m; ++i)
      if (std::fabs(B[i][p]) > std::fabs(B[best][p])) best = i;
    std::swap(B[p], B[best]);
    for (std::size_t i = 0; i < m; ++i) {
      if (i == p) continue;
      const double factor = B[i][p] / B[p][p];
      for (std::size_t k = p; k <= m; ++k) B[i][k] -= factor * B[p][k];
    }
  }
  std::vector<double> x = f.shift;
  for (std::size_t k = 0; k < m; ++k) {
    const std::int32_t column = f.column_origin[basis[k]];
    if (column >= 0) x[column] += f.sign[basis[k]] * B[k][m] / B[k][k];
  }
  return x;
}

TEST(SimplexDriver, WorkedExampleAndTheBasisItReports) {
  const Model m = worked_example();
  const Result r = run_simplex(m, simplex_options(), "");
  EXPECT_EQ(r.status, "OPTIMAL");
  EXPECT_EQ(r.method, "revised-primal-simplex");
  EXPECT_EQ(r.reason, "Explicit CPU simplex request");
  EXPECT_EQ(r.message,
            "Revised primal simplex; own pivot/search logic with Eigen sparse LU numerical basis "
            "kernel");
  EXPECT_NEAR(r.accuracy.objective, -2.8, 1e-12);
  EXPECT_NEAR(r.primal[0], 1.6, 1e-12);
  EXPECT_NEAR(r.primal[1], 1.2, 1e-12);
  EXPECT_NEAR(r.dual[0], 0.4, 1e-12);  // reduced costs c + A'y = 0, upper bounds
  EXPECT_NEAR(r.dual[1], 0.2, 1e-12);
  EXPECT_EQ(r.iterations, 2);
  EXPECT_EQ(r.basis_fingerprint, standard_form_fingerprint(build_standard_form(m)));
  const std::vector<double> x = basic_primal(m, r.basis);
  EXPECT_NEAR(x[0], r.primal[0], 1e-12);
  EXPECT_NEAR(x[1], r.primal[1], 1e-12);
  EXPECT_GE(r.total_seconds, r.preprocess_seconds);
}

TEST(SimplexDriver, FreeColumnWithoutRowsEndsOnAnImprovingRay) {
  ModelBuilder b;
  b.column(-1, -kInf, kInf);
  const Result r = run_simplex(b.build(), simplex_options(), "");
  EXPECT_EQ(r.status, "UNKNOWN");
  EXPECT_EQ(r.message, "Improving ray found; general recession certification required");
  EXPECT_EQ(r.iterations, 0);
}

TEST(SimplexDriver, CyclingProneLpEndsThroughBlandsRule) {
  const Result r = run_simplex(beale(), simplex_options(), "");
  EXPECT_EQ(r.status, "OPTIMAL");
  EXPECT_NEAR(r.accuracy.objective, -1.25, 1e-12);
  // Beale's LP needs more than the 20 degenerate pivots after which the
  // pricing turns to the lowest improving index.
  EXPECT_GT(r.iterations, 20);
}

TEST(SimplexDriver, ArtificialColumnsAreDrivenOutWherePossible) {
  // -x - y = 0 keeps its artificial basic at zero with phase-one reduced
  // costs +1: phase one ends at once and x is pivoted in without counting.
  ModelBuilder pivots;
  pivots.column(1, 0, kInf);
  pivots.column(1, 0, kInf);
  pivots.row({{0, -1}, {1, -1}}, 0, 0);
  pivots.row({{0, 1}, {1, 2}}, -kInf, 4);
  const std::tuple<const char*, Model, double, int> cases[] = {
      {"driven out", pivots.build(), 0.0, 0},
      {"redundant row", testing::redundant_equalities(), 1.25, 1},
  };
  for (const auto& [label, m, objective, artificials] : cases) {
    SCOPED_TRACE(label);
    const Result r = run_simplex(m, simplex_options(), "");
    EXPECT_EQ(r.status, "OPTIMAL");
    EXPECT_NEAR(r.accuracy.objective, objective, 1e-12);
    const StandardForm f = build_standard_form(m);
    int basic_artificials = 0;
    for (std::int64_t k : r.basis) basic_artificials += f.artificial[k] ? 1 : 0;
    EXPECT_EQ(basic_artificials, artificials);
  }
  EXPECT_EQ(run_simplex(std::get<1>(cases[0]), simplex_options(), "").iterations, 0);
}

TEST(SimplexDriver, LimitsStopWithTheAnswerOfTheReportedBasis) {
  const Model m = worked_example();
  struct Case {
    const char* label;
    std::function<void(Options&)> set;
    const char* status;
    std::int64_t iterations;
  };
  const Case cases[] = {
      {"iteration limit 0", [](Options& o) { o.iteration_limit = 0; }, "ITERATION_LIMIT", 0},
      {"iteration limit 1", [](Options& o) { o.iteration_limit = 1; }, "ITERATION_LIMIT", 1},
      {"time limit 0", [](Options& o) { o.time_limit = 0; }, "TIME_LIMIT", 0},
      {"interrupt", [](Options& o) { o.cancel_token = std::make_shared<std::atomic<bool>>(true); },
       "INTERRUPTED", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Options o = simplex_options();
    c.set(o);
    const Result r = run_simplex(m, o, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.iterations, c.iterations);
    ASSERT_EQ(r.primal.size(), 2u);
    EXPECT_TRUE(r.accuracy.finite);
    // Every basis on the way is primal feasible here, so the answer of the
    // reported basis satisfies every row.
    EXPECT_LE(r.accuracy.primal_residual, 1e-15);
    const std::vector<double> x = basic_primal(m, r.basis);
    EXPECT_NEAR(x[0], r.primal[0], 1e-12);
    EXPECT_NEAR(x[1], r.primal[1], 1e-12);
    if (c.iterations == 1) {
      EXPECT_LT(r.accuracy.objective, 0.0);
    }
  }
  interrupted.store(1);
  const Result r = run_simplex(m, simplex_options(), "");
  interrupted.store(0);
  EXPECT_EQ(r.status, "INTERRUPTED");
}

TEST(SimplexDriver, RefusalsBuildNothing) {
  ModelBuilder q;
  q.column(1, 0, kInf, 2.0);
  q.row({{0, 1}}, 1, kInf);
  Options cuda = simplex_options();
  cuda.device = "cuda";
  const Model lp = worked_example();
  ModelBuilder wide;
  wide.column(1, 0, kInf);
  for (int i = 0; i < 4097; ++i) wide.row({{0, 1.0 + i}}, -kInf, 1);
  const std::pair<Result, const char*> cases[] = {
      {run_simplex(q.build(), simplex_options(), ""), "CPU simplex supports LP relaxations only"},
      {run_simplex(lp, cuda, ""), "CPU simplex supports LP relaxations only"},
      {run_simplex(wide.build(), simplex_options(), ""),
       "Simplex transformed-row safety limit exceeded; use PDHG"},
  };
  for (const auto& [r, message] : cases) {
    EXPECT_EQ(r.status, "UNSUPPORTED");
    EXPECT_EQ(r.message, message);
    EXPECT_EQ(r.method, "revised-primal-simplex");
    EXPECT_TRUE(r.primal.empty());
    EXPECT_EQ(r.verification_seconds, 0.0);
  }
}

TEST(SimplexDriver, WarmBasesAreTakenOnlyWhenTheyFit) {
  const Model m = worked_example();
  const Result cold = run_simplex(m, simplex_options(), "");
  ASSERT_EQ(cold.status, "OPTIMAL");
  Options warm = simplex_options();
  warm.warm_start_basis = cold.basis;
  warm.warm_start_basis_fingerprint = cold.basis_fingerprint;
  const Result again = run_simplex(m, warm, "");
  EXPECT_EQ(again.status, "OPTIMAL");
  EXPECT_EQ(again.method, "revised-dual-simplex");
  EXPECT_EQ(again.message,
            "Explicit compatible basis; revised dual ratio tests and product-form updates");
  EXPECT_EQ(again.iterations, 0);
  EXPECT_EQ(again.basis, cold.basis);

  struct Case {
    const char* label;
    std::function<void(Options&)> spoil;
  };
  const Case ignored[] = {
      {"short", [](Options& o) { o.warm_start_basis.pop_back(); }},
      {"fingerprint", [](Options& o) { o.warm_start_basis_fingerprint += "0"; }},
      {"past the end", [](Options& o) { o.warm_start_basis[0] = 4; }},
      {"negative", [](Options& o) { o.warm_start_basis[0] = -1; }},
      {"repeated", [](Options& o) { o.warm_start_basis[1] = o.warm_start_basis[0]; }},
      {"not dual feasible", [](Options& o) { o.warm_start_basis = {2, 3}; }},
  };
  for (const Case& c : ignored) {
    SCOPED_TRACE(c.label);
    Options o = warm;
    c.spoil(o);
    const Result r = run_simplex(m, o, "");
    EXPECT_EQ(r.status, "OPTIMAL");
    EXPECT_EQ(r.method, "revised-primal-simplex");
    EXPECT_EQ(r.iterations, cold.iterations);
    EXPECT_EQ(r.basis, cold.basis);
  }

  // The dual simplex method without a usable basis says how it started.
  Options dual = simplex_options();
  dual.method = "dual-simplex";
  const Result r = run_simplex(m, dual, "");
  EXPECT_EQ(r.method, "revised-primal-simplex");
  EXPECT_EQ(r.message, "Dual simplex cold start uses independent primal two-phase basis initialization");
}

TEST(SimplexDriver, SingularWarmBasisStartsCold) {
  // A free column's two standard columns are opposite: a basis holding both
  // fits in size and fingerprint but cannot be factorised.
  ModelBuilder b;
  b.column(1, -kInf, kInf);
  b.row({{0, 1}}, -3, kInf);
  b.row({{0, 1}}, -kInf, 5);
  const Model m = b.build();
  Options o = simplex_options();
  o.warm_start_basis = {0, 1};
  o.warm_start_basis_fingerprint = standard_form_fingerprint(build_standard_form(m));
  const Result r = run_simplex(m, o, "");
  EXPECT_EQ(r.status, "OPTIMAL");
  EXPECT_EQ(r.method, "revised-primal-simplex");
  EXPECT_NEAR(r.primal[0], -3, 1e-12);
}

TEST(SimplexDriver, ResumedCheckpointContinuesTheSameRun) {
  const Model m = beale();
  const Result whole = run_simplex(m, simplex_options(), "");
  ASSERT_EQ(whole.status, "OPTIMAL");
  const auto dir = testing::fresh_temp_dir("simplex-resume");
  const std::string path = (dir / "ck.json").string();
  for (std::int64_t stop : {std::int64_t{0}, std::int64_t{3}, whole.iterations - 1}) {
    SCOPED_TRACE(stop);
    Options first = simplex_options();
    first.checkpoint_out = path;
    first.checkpoint_nodes = 1;
    first.iteration_limit = stop;
    const Result part = run_simplex(m, first, "");
    ASSERT_EQ(part.status, "ITERATION_LIMIT");

    // Resumed with no time left, the answer is that of the stored basis.
    Options look = simplex_options();
    look.resume = path;
    look.time_limit = 0;
    const Result stopped = run_simplex(m, look, "");
    EXPECT_EQ(stopped.status, "TIME_LIMIT");
    EXPECT_EQ(stopped.iterations, stop);
    EXPECT_EQ(stopped.basis, part.basis);
    for (std::size_t j = 0; j < part.primal.size(); ++j)
      EXPECT_NEAR(stopped.primal[j], part.primal[j], 1e-12);

    Options rest = simplex_options();
    rest.resume = path;
    rest.checkpoint_out = path;
    const Result resumed = run_simplex(m, rest, "");
    EXPECT_EQ(resumed.status, "OPTIMAL");
    EXPECT_EQ(resumed.iterations, whole.iterations);
    EXPECT_EQ(resumed.basis, whole.basis);
  }
  // The resumed run's finish rewrote the checkpoint it came from.
  std::ifstream in(path);
  const nlohmann::json document = nlohmann::json::parse(in);
  EXPECT_EQ(document["iterations"], whole.iterations);
  EXPECT_EQ(document["basis"], nlohmann::json(whole.basis));
  std::filesystem::remove_all(dir);
}

// The primal phases keep every basic value at or above zero, so a checkpoint
// that claims one of them with a basis whose values are not (a hand-edited
// file) is refused; the dual simplex of phase 0 starts from such bases.
TEST(SimplexDriver, ResumedPrimalPhasesNeedAPrimalFeasibleBasis) {
  const Model m = worked_example();
  const auto dir = testing::fresh_temp_dir("simplex-infeasible-resume");
  Options first = simplex_options();
  first.checkpoint_out = (dir / "ck.json").string();
  first.iteration_limit = 0;
  ASSERT_EQ(run_simplex(m, first, "").status, "ITERATION_LIMIT");
  std::ifstream in(first.checkpoint_out);
  nlohmann::json written = nlohmann::json::parse(in);
  // The slack basis with x0 in place of the first slack: x0 = 4 from the
  // first row leaves the second slack at 6 - 3 * 4 = -6.
  written["basis"][0] = 0;

  Options rest = simplex_options();
  rest.resume = first.checkpoint_out;
  for (const int phase : {1, 2}) {
    written["phase"] = phase;
    write_engine_checkpoint(rest.resume, written);
    testing::expect_error([&] { run_simplex(m, rest, ""); },
                          "Simplex checkpoint basis not primal feasible", std::to_string(phase));
  }
  written["phase"] = 0;
  write_engine_checkpoint(rest.resume, written);
  const Result dual = run_simplex(m, rest, "");
  EXPECT_EQ(dual.status, "OPTIMAL");
  EXPECT_EQ(dual.method, "revised-dual-simplex");
  EXPECT_NEAR(dual.accuracy.objective, -2.8, 1e-12);
  std::filesystem::remove_all(dir);
}

TEST(SimplexDriver, CheckpointFailuresEndTheRunAsNumericalErrors) {
  const auto dir = testing::fresh_temp_dir("simplex-checkpoint-failure");
  Options o = simplex_options();
  o.checkpoint_out = dir.string();  // a directory is refused
  const Result r = run_simplex(worked_example(), o, "");
  EXPECT_EQ(r.status, "NUMERICAL_ERROR");
  EXPECT_EQ(r.message, "Cannot write solver checkpoint");
  std::filesystem::remove_all(dir);

  // The schedule's interval is checked before anything runs, as solve does.
  Options zero = simplex_options();
  zero.checkpoint_nodes = 0;
  testing::expect_error([&] { run_simplex(worked_example(), zero, ""); },
                        "Checkpoint node interval must be positive");
}

}  // namespace
}  // namespace movarek
