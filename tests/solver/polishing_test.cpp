/*
 * Tests polish_candidate, which takes a nearly optimal PDHG candidate from the driver state and
 * tries to turn it into a verified optimum, along with its schedule, its iteration budget and the
 * gates that skip it. at_check sets up a PdhgState as it would be at a check, and split_lp with
 * kNearX and kNearY gives a candidate whose gap is small but whose KKT error is above tolerance.
 * merge_polish_statistics and a full solve_continuous run then cover how a sub-solve's work is
 * folded back into the parent Result.
 */
#include "solver/polishing.hpp"

#include <cmath>
#include <limits>

#include "movarek/solver.hpp"
#include "movarek/verify.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::kInf;

// min x0 subject to x0 >= 1 and x1 + x2 = 1, x >= 0: optimum 1 with duals (-1, 0).
Model split_lp() {
  testing::ModelBuilder b;
  b.column(1, 0, kInf);
  b.column(0, 0, kInf);
  b.column(0, 0, kInf);
  b.row({{0, 1}}, 1, kInf);
  b.row({{1, 1}, {2, 1}}, 1, 1);
  return b.build();
}

// The optimal objective with exact duals, but the second row missed by 0.01.
const std::vector<double> kNearX = {1.0, 0.5, 0.49};
const std::vector<double> kNearY = {-1.0, 0.0};

// The driver state at a check after `iterations`, best point = the near candidate.
void at_check(PdhgState& s, const Model& model, std::int64_t iterations) {
  s.t0 = SolveClock::now();
  s.R.iterations = iterations;
  s.R.primal = kNearX;
  s.R.dual = kNearY;
  s.R.accuracy = verify(model, kNearX, kNearY);
}

// The candidate is expected to verify as optimal after one attempt. The next attempt is scheduled
// at twice the current count, 800 to 1600, and the polishing work is added to the iteration total.
TEST(Polishing, TurnsANearlyOptimalCandidateIntoAVerifiedOptimum) {
  const Model model = split_lp();
  Options o;
  o.iteration_limit = 100000;
  PdhgState s(model);
  at_check(s, model, 800);
  ASSERT_GT(s.R.accuracy.kkt_error, o.tol);
  ASSERT_LE(s.R.accuracy.relative_gap, 0.01);

  EXPECT_TRUE(polish_candidate(model, o, s, kNearX, kNearY, s.R.accuracy.relative_gap));
  EXPECT_EQ(s.R.status, "OPTIMAL");
  EXPECT_EQ(s.R.polishing_attempts, 1);
  EXPECT_EQ(s.next_polish, 1600);
  EXPECT_LE(s.R.accuracy.kkt_error, o.tol);
  const Accuracy independent = verify(model, s.R.primal, s.R.dual);
  EXPECT_TRUE(independent.finite);
  EXPECT_LE(independent.kkt_error, o.tol);
  EXPECT_EQ(s.R.iterations, 800 + s.R.polishing_iterations);
  EXPECT_LE(s.R.polishing_iterations, 2 * 100);  // budget min(99600, 800 / 8) per sub-solve
}

// next_polish doubles the iteration count in every case, even when the attempt is skipped. For
// example, 7 iterations give a budget of 7/8 = 0, so there is no attempt and the next one is at
// 14. A gap above 0.01 or NaN, a stop request and a zero time limit also skip the attempt.
// Doubling 2^62 would overflow, so the schedule saturates at the int64 maximum.
TEST(Polishing, ScheduleBudgetAndGates) {
  const Model model = split_lp();
  const double nan = std::nan("");
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* label;
    std::int64_t iterations;
    std::int64_t limit;
    double gap;
    double time_limit;
    bool stop;
    std::int64_t next_polish;
    std::int64_t attempts;
  };
  const Case cases[] = {
      {"budget min(25, 12)", 100, 150, 0.001, 60, false, 200, 1},
      {"budget 0", 7, 1000, 0.0, 60, false, 14, 0},
      {"gap above 0.01", 800, 100000, 0.02, 60, false, 1600, 0},
      {"gap NaN", 800, 100000, nan, 60, false, 1600, 0},
      {"stop requested", 800, 100000, 0.0, 60, true, 1600, 0},
      {"out of time", 800, 100000, 0.0, 0, false, 1600, 0},
      {"count saturates", (std::int64_t{1} << 62), kMax, 0.5, 60, false, kMax, 0},
  };
  for (const Case& c : cases) {
    Options o;
    o.iteration_limit = c.limit;
    o.time_limit = c.time_limit;
    if (c.stop) o.cancel_token = std::make_shared<std::atomic<bool>>(true);
    PdhgState s(model);
    at_check(s, model, c.iterations);
    polish_candidate(model, o, s, kNearX, kNearY, c.gap);
    EXPECT_EQ(s.next_polish, c.next_polish) << c.label;
    EXPECT_EQ(s.R.polishing_attempts, c.attempts) << c.label;
    if (c.attempts == 0) {
      EXPECT_EQ(s.R.iterations, c.iterations) << c.label;
    }
    // Each sub-solve stays within its budget.
    EXPECT_LE(s.R.polishing_iterations, 2 * 12) << c.label;
  }
}

// Counts from the child are added: iterations 10 + 4 = 14, and polishing_iterations 1 + 4 = 5
// because all of the child's work counts as polishing. total_seconds keeps the parent's 5 rather
// than the child's 9, and polishing_attempts stays 0.
TEST(Polishing, MergesTheWorkOfASubSolve) {
  Result parent, child;
  parent.iterations = 10;
  parent.polishing_iterations = 1;
  parent.total_seconds = 5;
  child.iterations = 4;
  child.restarts = 2;
  child.rejected_steps = 3;
  child.weight_updates = 1;
  child.preprocess_seconds = 0.5;
  child.iteration_seconds = 1.0;
  child.total_seconds = 9;
  merge_polish_statistics(parent, child);
  EXPECT_EQ(parent.iterations, 14);
  EXPECT_EQ(parent.polishing_iterations, 5);
  EXPECT_EQ(parent.restarts, 2);
  EXPECT_EQ(parent.rejected_steps, 3);
  EXPECT_EQ(parent.weight_updates, 1);
  EXPECT_EQ(parent.preprocess_seconds, 0.5);
  EXPECT_EQ(parent.iteration_seconds, 1.0);
  EXPECT_EQ(parent.total_seconds, 5);
  EXPECT_EQ(parent.polishing_attempts, 0);
}

// With a check every 20 iterations the driver is expected to polish at least once on the linear
// model. The quadratic model gets no attempt, even with 400 iterations.
TEST(Polishing, RunsFromTheDriverLoopOnLinearModelsOnly) {
  Options o;
  o.polishing = true;
  o.check_every = 20;
  o.tol = 1e-8;
  const Result r = solve_continuous(testing::six_column_lp(), o);
  EXPECT_EQ(r.status, "OPTIMAL");
  EXPECT_GE(r.polishing_attempts, 1);
  EXPECT_GT(r.polishing_iterations, 0);
  EXPECT_GT(r.iterations, r.polishing_iterations);

  testing::ModelBuilder q;
  q.column(-1, 0, kInf, 1.0);
  q.column(-1, 0, kInf, 1.0);
  q.row({{0, 1}, {1, 1}}, -kInf, 1);
  o.tol = 1e-12;
  o.iteration_limit = 400;
  const Result qp = solve_continuous(q.build(), o);
  EXPECT_EQ(qp.polishing_attempts, 0);
  EXPECT_EQ(qp.polishing_iterations, 0);
}

}  // namespace
}  // namespace movarek
