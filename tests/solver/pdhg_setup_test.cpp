// The PDHG set-up: presolve verdicts, the starting point and its tests, the
// step size inputs and the backend report.
#include "movarek/solver.hpp"

#include "movarek/verify.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::ModelBuilder;
using testing::pdhg_options;
using testing::two_row_lp;

// A zero time limit is expected to end the run before any iteration, with no point returned.
TEST(PdhgSetup, ZeroTimeLimitStopsInPresolve) {
  Options o = pdhg_options();
  o.time_limit = 0;
  const Result r = solve_continuous(two_row_lp(1), o);
  EXPECT_EQ(r.status, "TIME_LIMIT");
  EXPECT_EQ(r.message, "Stopped during presolve/scaling before iteration work");
  EXPECT_EQ(r.iterations, 0);
  EXPECT_TRUE(r.primal.empty());
}

// A warm start that is already optimal is expected to pass the check made before iterating, so the
// iteration count stays 0.
TEST(PdhgSetup, WarmStartThatIsOptimalNeedsNoIteration) {
  Options o = pdhg_options();
  o.warm_start_primal = {0.5, 0.5};
  o.warm_start_dual = {-1, 0};
  const Result r = solve_continuous(two_row_lp(1), o);
  EXPECT_EQ(r.status, "OPTIMAL");
  EXPECT_EQ(r.iterations, 0);
  EXPECT_EQ(r.primal, (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(r.reason, "Preprocessing/candidate verification; iterative backend not yet required");
}

// Column 1 has cost -1, appears in no row, and starts feasible. With no upper bound that is an
// unbounded improving direction, and with an upper bound of 4 the optimum sits at that bound.
TEST(PdhgSetup, IsolatedImprovingColumnFromAFeasibleStart) {
  for (double upper : {kInf, 4.0}) {
    ModelBuilder b;
    b.column(1, 0, kInf);
    b.column(-1, 0, upper);  // in no row
    b.row({{0, 1}}, -kInf, 3);
    Options o = pdhg_options();
    o.presolve = false;  // presolve would fix a bounded isolated column
    const Result r = solve_continuous(b.build(), o);
    if (upper == kInf) {
      EXPECT_EQ(r.status, "UNBOUNDED");
      EXPECT_EQ(r.message, "Feasible point and isolated improving recession direction: x1");
    } else {
      EXPECT_EQ(r.status, "OPTIMAL");
      EXPECT_NEAR(r.primal[1], 4.0, 1e-6);
    }
  }
}

// x0 is fixed at 1, so the row becomes the constant 2, which must lie in [0, 1]. Presolve reports
// this with no iterations and no finite accuracy.
TEST(PdhgSetup, PresolveVerdictCarriesItsMessage) {
  ModelBuilder b;
  b.column(0, 1, 1);
  b.row({{0, 2}}, 0, 1);
  const Result r = solve_continuous(b.build(), pdhg_options());
  EXPECT_EQ(r.status, "INFEASIBLE");
  EXPECT_EQ(r.message, "Empty row after fixed-variable substitution: r0");
  EXPECT_EQ(r.iterations, 0);
  EXPECT_FALSE(r.accuracy.finite);
}

// The rows require x0 + x1 to lie in both [0, 1] and [2, 3]. Combining the two rows gives the ray
// (1, -1), whose margin must exactly equal the Verifier's bound.
TEST(PdhgSetup, PresolveRayComesWithItsCertifiedMargin) {
  ModelBuilder b;
  b.column(1, 0, 10);
  b.column(1, 0, 10);
  b.row({{0, 1}, {1, 1}}, 0, 1);
  b.row({{0, 1}, {1, 1}}, 2, 3);
  const Model m = b.build();
  const Result r = solve_continuous(m, pdhg_options());
  EXPECT_EQ(r.status, "INFEASIBLE");
  EXPECT_EQ(r.dual_ray, (std::vector<double>{1.0, -1.0}));
  EXPECT_GT(r.verified_margin, 0.0);
  EXPECT_EQ(r.verified_margin, Verifier(m).infeasibility_bound(r.dual_ray));
}

TEST(PdhgSetup, ReportsAndDefaultsOnTheCpuRoad) {
  Options o = pdhg_options();
  Result r = solve_continuous(two_row_lp(1), o);
  EXPECT_EQ(r.reason, "Explicit backend request");
  EXPECT_EQ(r.backend, "cpu");
  EXPECT_EQ(r.device, "CPU");
  EXPECT_EQ(r.index_bits, 0);
  EXPECT_FALSE(r.cuda_graphs);
  EXPECT_EQ(r.matrix_precision, "fp64");
  EXPECT_EQ(r.operator_norm_estimate, 0.0);
  EXPECT_EQ(r.removed_rows, 0);
  // 2 nonzeros... (4 stored entries) * 48 + (2 rows + 2 columns + 2) * 240
  EXPECT_EQ(r.estimated_gpu_bytes, 4 * 48.0 + 6 * 240.0);

  // With no GPU available, auto is expected to fall back to the CPU. The power iterations make the
  // operator norm estimate positive.
  o.device = "auto";
  o.power_iterations = 20;
  o.adaptive = false;
  r = solve_continuous(two_row_lp(1), o);
  EXPECT_EQ(r.reason, "CPU: no supported GPU available");
  EXPECT_GT(r.operator_norm_estimate, 0.0);
  EXPECT_EQ(r.status, "OPTIMAL");
}

// A model with a Q entry is expected to report the smooth primal-dual method.
TEST(PdhgSetup, QuadraticModelsReportTheSmoothMethod) {
  ModelBuilder b;
  b.column(-1, -kInf, kInf, 1);
  b.column(0, -kInf, kInf, 1);
  b.quad(0, 1, 0.5);
  b.row({{0, 1}, {1, 1}}, -kInf, 10);
  const Result r = solve_continuous(b.build(), pdhg_options());
  EXPECT_EQ(r.method, "smooth-primal-dual");
  EXPECT_EQ(r.status, "OPTIMAL");
}

}  // namespace
}  // namespace movarek
