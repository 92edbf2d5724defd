/*
 * Tests accept_incumbent, objective_not_below and accumulate_statistics on a small mixed model
 * with two integer columns and one continuous column. Incumbent bundles the model, options,
 * incumbent value, result and verifier that one IncumbentContext refers to. The tests change
 * options and read value and result through those members. One table offers its candidates in
 * sequence, so each row is judged against the value that earlier rows left. A seeded random
 * property test compares the quick objective refusal with the verifier, and the last test fixes
 * which Result fields add up across sub-solves.
 */
#include "mip/incumbent.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "mip/search_models.hpp"
#include "solver/model_builder.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::ModelBuilder;

// min x0 + 2 x1 + 0.5 z over x0, x1 integer in [0, 5], z continuous in
// [0, 4], with x0 + x1 + z >= 2.5 and x0 - x1 <= 3.
Model mixed_model() {
  ModelBuilder b;
  b.column(1, 0, 5, 0, VarType::integer);
  b.column(2, 0, 5, 0, VarType::integer);
  b.column(0.5, 0, 4);
  b.row({{0, 1}, {1, 1}, {2, 1}}, 2.5, kInf);
  b.row({{0, 1}, {1, -1}}, -kInf, 3);
  return b.build();
}

// context is declared last because it refers to the members above. The tests see its updates in
// value and result, and changing options.tol alters what it accepts.
struct Incumbent {
  Model model = mixed_model();
  Options options;
  // Infinity stands for no incumbent yet, so the first feasible candidate is strictly better.
  double value = kInf;
  Result result;
  Verifier verifier{model};
  IncumbentContext context{model, options, value, result, verifier};
};

TEST(AcceptIncumbent, RoundsVerifiesAndKeepsOnlyStrictImprovements) {
  struct Case {
    const char* label;
    std::vector<double> candidate;
    std::vector<double> dual;
    bool accepted;
    double value;  // the incumbent afterwards
  };
  // Offered in this order to one context.
  const Case cases[] = {
      {"wrong length", {2, 0}, {}, false, kInf},
      {"rows violated", {0, 0, 1}, {}, false, kInf},
      {"integer entries rounded first", {2.4, 0.0000004, 0.6}, {}, true, 2.3},
      {"not strictly better", {2, 0, 0.6}, {}, false, 2.3},
      {"continuous entry fractional is fine", {2, 0, 0.5}, {0.5}, true, 2.25},
      {"dual cut to the rows", {1.4, 0, 1.6}, {0.5, 0, 7, 7}, true, 1.8},
      {"NaN", {std::nan(""), 0, 1}, {}, false, 1.8},
      {"worse", {5, 2, 0}, {}, false, 1.8},
  };
  // Worked values for the table: {2.4, 4e-7, 0.6} rounds to (2, 0) and costs 2 + 0.3 = 2.3. {2, 0,
  // 0.5} costs 2.25. {1.4, 0, 1.6} rounds to (1, 0) and costs 1 + 0.8 = 1.8 with row activity 2.6.
  // {5, 2, 0} costs 9.
  Incumbent inc;
  // Set beforehand so that the final check shows acceptance leaves the status alone.
  inc.result.status = "NODE_LIMIT";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(accept_incumbent(inc.context, c.candidate, c.dual), c.accepted);
    EXPECT_DOUBLE_EQ(inc.value, c.value);
  }
  // The last acceptance: x0 = round(1.4) = 1, dual cut to two rows.
  EXPECT_EQ(inc.result.primal, (std::vector<double>{1, 0, 1.6}));
  EXPECT_EQ(inc.result.dual, (std::vector<double>{0.5, 0}));
  EXPECT_EQ(inc.result.accuracy.objective, inc.value);
  EXPECT_TRUE(inc.result.accuracy.finite);
  EXPECT_EQ(inc.result.status, "NODE_LIMIT");
}

TEST(AcceptIncumbent, HalvesRoundAwayFromZeroAndTolerancesDecide) {
  Incumbent inc;
  // 0.5 rounds to 1 (x0 + x1 + z = 1 + 0 + 1.5 = 2.5 holds).
  EXPECT_TRUE(accept_incumbent(inc.context, {0.5, 0, 1.5}, {}));
  EXPECT_EQ(inc.result.primal[0], 1.0);
  // A row violated by 1e-7 (relative to 1 + 2.5) is within the default tol.
  EXPECT_TRUE(accept_incumbent(inc.context, {1, 0, 1.4999997}, {}));
  inc.options.tol = 1e-9;
  // The shortfall is 5e-7 against 1e-9 times the scale of about 3.5, so the row is violated.
  EXPECT_FALSE(accept_incumbent(inc.context, {1, 0, 1.4999995}, {}));
}

// The quick refusal by objective must decide exactly as the measurement:
// whenever it refuses, the verifier's objective is not below the incumbent.
TEST(ObjectiveNotBelow, NeverRefusesWhatTheVerifierWouldAccept) {
  // Seeded for repeatability: 300 random models with costs perturbed by up to 1e-3, each tried
  // against seven incumbents around the point's verified objective, including the one-ulp
  // neighbours.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  int refused = 0;
  for (int k = 0; k < 300; ++k) {
    testing::SmallModel s = testing::random_search_model(rng);
    Model& m = s.model;
    for (double& c : m.c) c += 1e-3 * unit(rng);
    std::vector<double> x(m.c.size());
    for (double& v : x) v = 3 * unit(rng);
    const double value = verify(m, x, std::vector<double>(m.row_lower.size())).objective;
    ASSERT_TRUE(std::isfinite(value));
    for (const double incumbent : {value, std::nextafter(value, kInf), std::nextafter(value, -kInf),
                                   value - 1e-12, value - 1e-6, value + 1e-12, value - 1.0}) {
      if (objective_not_below(m, x, incumbent)) {
        ++refused;
        EXPECT_GE(value, incumbent);
      }
    }
  }
  // More than one refusal per model on average, so the quick check decides the clear cases such as
  // value - 1 on its own.
  EXPECT_GT(refused, 300);  // clear cases are refused early
  // Edges: no incumbent, wrong length, non-finite values.
  const Model m = mixed_model();
  EXPECT_FALSE(objective_not_below(m, {1, 1, 1}, kInf));
  EXPECT_FALSE(objective_not_below(m, {1, 1}, -100));
  EXPECT_FALSE(objective_not_below(m, {kInf, 1, 1}, -100));
  // The point (1, 1, 1) costs 1 + 2 + 0.5 = 3.5. It is refused against 3.0, while an incumbent
  // equal to 3.5 is not refused.
  EXPECT_TRUE(objective_not_below(m, {1, 1, 1}, 3.0));
  EXPECT_FALSE(objective_not_below(m, {1, 1, 1}, 3.5));
}

// Two calls on the same sub-result add it twice, so iterations becomes 10 + 1 + 1 = 12. Nodes,
// monitor_checks, strong_branch_probes and total_seconds stay at their defaults.
TEST(AccumulateStatistics, AddsTheTenSubSolveFieldsAndNothingElse) {
  Result sub;
  sub.iterations = 1;
  sub.restarts = 2;
  sub.rejected_steps = 3;
  sub.weight_updates = 4;
  sub.polishing_iterations = 5;
  sub.polishing_attempts = 6;
  sub.preprocess_seconds = 0.5;
  sub.transfer_setup_seconds = 0.25;
  sub.iteration_seconds = 2;
  sub.verification_seconds = 4;
  sub.nodes = 9;
  sub.monitor_checks = 9;
  sub.strong_branch_probes = 9;
  sub.total_seconds = 9;
  Result into;
  into.iterations = 10;
  accumulate_statistics(into, sub);
  accumulate_statistics(into, sub);
  EXPECT_EQ(into.iterations, 12);
  EXPECT_EQ(into.restarts, 4);
  EXPECT_EQ(into.rejected_steps, 6);
  EXPECT_EQ(into.weight_updates, 8);
  EXPECT_EQ(into.polishing_iterations, 10);
  EXPECT_EQ(into.polishing_attempts, 12);
  EXPECT_EQ(into.preprocess_seconds, 1.0);
  EXPECT_EQ(into.transfer_setup_seconds, 0.5);
  EXPECT_EQ(into.iteration_seconds, 4.0);
  EXPECT_EQ(into.verification_seconds, 8.0);
  EXPECT_EQ(into.nodes, 0);
  EXPECT_EQ(into.monitor_checks, 0);
  EXPECT_EQ(into.strong_branch_probes, 0);
  EXPECT_EQ(into.total_seconds, 0.0);
}

}  // namespace
}  // namespace movarek
