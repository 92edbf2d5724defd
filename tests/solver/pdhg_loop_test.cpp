// The PDHG outer loop: limits, stops, restarts, infeasibility proofs and
// the progress lines.
#include "movarek/solver.hpp"

#include <chrono>
#include <thread>

#include "movarek/stop.hpp"
#include "movarek/verify.hpp"
#include "solver/model_builder.hpp"
#include "solver/pdhg_driver.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::ModelBuilder;
using testing::pdhg_options;

// A transportation-like LP that takes a few thousand iterations.
Model transport_lp() {
  ModelBuilder b;
  const double supply[] = {30, 25, 45}, demand[] = {20, 30, 25, 25};
  for (int s = 0; s < 3; ++s)
    for (int d = 0; d < 4; ++d) b.column(1 + ((s * 7 + d * 3) % 5), 0, kInf);
  for (int s = 0; s < 3; ++s) {
    std::vector<std::pair<std::int64_t, double>> terms;
    for (int d = 0; d < 4; ++d) terms.push_back({s * 4 + d, 1});
    b.row(terms, -kInf, supply[s]);
  }
  for (int d = 0; d < 4; ++d) {
    std::vector<std::pair<std::int64_t, double>> terms;
    for (int s = 0; s < 3; ++s) terms.push_back({s * 4 + d, 1});
    b.row(terms, demand[d], kInf);
  }
  return b.build();
}

TEST(PdhgLoop, IterationLimitAsksForExactlyTheRemainingSteps) {
  Options o = pdhg_options();
  o.iteration_limit = 250;
  o.check_every = 100;
  o.tol = 1e-12;
  const Result r = solve_continuous(transport_lp(), o);
  EXPECT_EQ(r.status, "ITERATION_LIMIT");
  EXPECT_EQ(r.iterations, 250);
  EXPECT_EQ(r.host_candidate_checks, 3);
  EXPECT_TRUE(r.accuracy.finite);  // the best point, measured in full
  EXPECT_EQ(r.monitor_checks, 0);
  EXPECT_EQ(r.skipped_candidate_checks, 0);
}

TEST(PdhgLoop, StopsOnTokenAndInterruptFlag) {
  // A stop seen before any work ends in presolve, without a point.
  Options o = pdhg_options();
  o.cancel_token = std::make_shared<std::atomic<bool>>(true);
  Result r = solve_continuous(transport_lp(), o);
  EXPECT_EQ(r.status, "INTERRUPTED");
  EXPECT_EQ(r.message, "Stopped during presolve/scaling before iteration work");
  EXPECT_TRUE(r.primal.empty());

  // A stop during the iterations ends the loop with the best point so far.
  for (bool use_flag : {false, true}) {
    o.cancel_token = std::make_shared<std::atomic<bool>>(false);
    o.tol = 1e-300;
    o.iteration_limit = std::numeric_limits<std::int64_t>::max();
    o.time_limit = 30;
    const auto token = o.cancel_token;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (use_flag)
        interrupted.store(1);
      else
        token->store(true);
    });
    r = solve_continuous(transport_lp(), o);
    stopper.join();
    interrupted.store(0);
    EXPECT_EQ(r.status, "INTERRUPTED") << use_flag;
    EXPECT_GT(r.iterations, 0) << use_flag;
    EXPECT_TRUE(r.accuracy.finite) << use_flag;
  }
}

TEST(PdhgLoop, OptimalAnswersPassTheFullVerifier) {
  for (const char* method : {"pdhg", "halpern", "r2hpdhg"}) {
    Options o = pdhg_options();
    o.method = method;
    o.adaptive = std::string(method) == "pdhg";
    o.tol = 1e-7;
    const Model m = transport_lp();
    const Result r = solve_continuous(m, o);
    ASSERT_EQ(r.status, "OPTIMAL") << method;
    const Accuracy check = verify(m, r.primal, r.dual);
    EXPECT_LE(check.kkt_error, o.tol) << method;
    EXPECT_EQ(check.kkt_error, r.accuracy.kkt_error) << method;
  }
}

TEST(PdhgLoop, RestartsFollowTheSetting) {
  Options o = pdhg_options();
  o.restart = false;
  o.iteration_limit = 5000;
  o.tol = 1e-12;
  Result r = solve_continuous(transport_lp(), o);
  EXPECT_EQ(r.restarts, 0);
  EXPECT_EQ(r.weight_updates, 0);
  o.restart = true;
  r = solve_continuous(transport_lp(), o);
  EXPECT_GT(r.restarts, 0);
  EXPECT_GT(r.weight_updates, 0);
}

// x + y >= 3 and x + 2y <= 1 on x, y in [0, 10]: no single row shows it, so
// presolve passes and the loop must prove it with a verified Farkas ray, and
// never before 1000 iterations.
TEST(PdhgLoop, InfeasibilityIsProvedByAVerifiedRay) {
  ModelBuilder b;
  b.column(1, 0, 10);
  b.column(1, 0, 10);
  b.row({{0, 1}, {1, 1}}, 3, kInf);
  b.row({{0, 1}, {1, 2}}, -kInf, 1);
  const Model m = b.build();
  Options o = pdhg_options();
  o.iteration_limit = 999;
  EXPECT_EQ(solve_continuous(m, o).status, "ITERATION_LIMIT");
  o.iteration_limit = 100000;
  const Result r = solve_continuous(m, o);
  ASSERT_EQ(r.status, "INFEASIBLE");
  EXPECT_EQ(r.message, "Independently verified box/row Farkas certificate");
  EXPECT_GE(r.iterations, 1000);
  EXPECT_GT(r.verified_margin, 0.0);
  EXPECT_EQ(Verifier(m).infeasibility_bound(r.dual_ray), r.verified_margin);
}

// Rows written as decimals: x0 = 1.7 meets 0.3 x0 >= 0.51, and x1 = 9.9 both
// rows on x1; but in doubles 0.3 * 1.7 misses 0.51 by 1e-16, so a ray on r0
// has a positive certified margin. x2 makes the model unbounded and keeps
// the loop from converging, and some thousands of iterations in, it meets
// that ray, which proves only a violation far below tol: no verdict.
TEST(PdhgLoop, ARayThatProvesLessThanTheToleranceIsNoVerdict) {
  ModelBuilder b;
  b.column(0, 1.7, 1.7);
  b.column(0.7, 0.1, kInf);
  b.column(-1.9, 0, kInf);
  b.row({{0, 0.3}}, 0.51, kInf);
  b.row({{0, 1}, {1, 1}}, -kInf, 11.6);
  b.row({{0, 1.7}, {1, 1}}, 13.79 - 1, 13.79);
  const Model m = b.build();
  const std::vector<double> decimal_point{1.7, 9.9, 0.0};
  ASSERT_LE(verify(m, decimal_point, {0, 0, 0}).primal_residual, 1e-15);
  ASSERT_GT(Verifier(m).infeasibility_bound({-1, 0, 0}), 0.0);

  Options o = pdhg_options();
  o.presolve = false;
  o.iteration_limit = 50000;
  const Result r = solve_continuous(m, o);
  EXPECT_EQ(r.status, "ITERATION_LIMIT") << r.message;
  EXPECT_TRUE(r.dual_ray.empty());
}

TEST(PdhgLoop, VerboseWritesOneLinePerCheck) {
  Options o = pdhg_options();
  o.iteration_limit = 300;
  o.tol = 1e-12;
  ::testing::internal::CaptureStderr();
  solve_continuous(transport_lp(), o);
  std::string quiet = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(quiet, "");
  o.verbose = true;
  ::testing::internal::CaptureStderr();
  solve_continuous(transport_lp(), o);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
  EXPECT_EQ(lines.rfind("iter=100 objective=", 0), 0u);
  EXPECT_NE(lines.find(" primal="), std::string::npos);
  EXPECT_NE(lines.find(" seconds="), std::string::npos);
}

}  // namespace
}  // namespace movarek

namespace movarek {
namespace {

// A warm start that is finite but as far out as the double range allows
// makes the first steps overflow: the error says the warm start is why.
TEST(PdhgLoop, AnAbsurdWarmStartIsNamedInTheError) {
  const Model model = transport_lp();
  Options o = testing::pdhg_options();
  o.warm_start_primal.assign(model.c.size(), 1e308);
  o.warm_start_dual.assign(model.row_lower.size(), -1e308);
  testing::expect_error_containing([&] { solve_continuous(model, o); },
                                   "Warm start could not be used: ");
  // The same vectors as a warm start the solver chose itself (the automatic
  // recovery's) are no fault of the caller's: the engine's error comes as it is.
  testing::expect_error([&] { run_pdhg(model, o, false); }, "PDHG backtracking exhausted");
}

}  // namespace
}  // namespace movarek
