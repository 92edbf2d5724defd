#include <gtest/gtest.h>

#include "mip/branching/branching_rule.hpp"
#include "mip/search_fixture.hpp"
#include "mip/search_models.hpp"
#include "solver/model_builder.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::ModelBuilder;
using testing::SearchFixture;

// min sum (j + 1) x_j over six integer columns in [0, 3] with sum x >= 1.
Model six_integers() {
  ModelBuilder b;
  std::vector<std::pair<std::int64_t, double>> row;
  for (int j = 0; j < 6; ++j) {
    b.column(j + 1, 0, 3, 0, VarType::integer);
    row.emplace_back(j, 1.0);
  }
  b.row(row, 1, kInf);
  return b.build();
}

Options reliability_options() {
  Options o = testing::search_options();
  o.branching = "reliability";
  return o;
}

TEST(ReliabilityBranching, ProbesTheFirstFourCandidatesUntilTwoObservations) {
  SearchFixture f(six_integers(), reliability_options());
  // Fractionality order: columns 0 and 1 (0.5, by index), 2 (0.4), 3 (0.3),
  // 4 (0.2), 5 (0.1). The point is not the relaxation's optimum, so every
  // probe observes a gain of 0.
  f.relaxation_at({0.5, 0.5, 1.4, 2.3, 0.2, 0.1});
  NodeContext node = f.at();
  // Probed columns score 0; column 4 scores 0.1 (0.8 x 5) + 0.9 (0.2 x 5) =
  // 1.3 from max(|c|, 1), column 5 scores 1.08.
  EXPECT_EQ(reliability_branching(f.search, node), 4);
  EXPECT_EQ(f.result.strong_branch_probes, 8);
  for (int j = 0; j < 6; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(f.pseudocosts.down[j].count, j < 4 ? 1 : 0);
    EXPECT_EQ(f.pseudocosts.up[j].count, j < 4 ? 1 : 0);
    EXPECT_EQ(f.pseudocosts.down[j].mean, 0.0);
  }
  EXPECT_GT(f.result.iterations + f.result.preprocess_seconds, 0);

  // One observation: probed again. Two: not any more.
  EXPECT_EQ(reliability_branching(f.search, node), 4);
  EXPECT_EQ(f.result.strong_branch_probes, 16);
  EXPECT_EQ(f.pseudocosts.up[3].count, 2);
  EXPECT_EQ(reliability_branching(f.search, node), 4);
  EXPECT_EQ(f.result.strong_branch_probes, 16);
}

TEST(ReliabilityBranching, WithoutAnOptimalRelaxationScoresComeFromTheTables) {
  SearchFixture f(six_integers(), reliability_options());
  f.relaxation_at({0.5, 0.5, 1, 2, 0, 0}, "TIME_LIMIT");
  NodeContext node = f.at();
  // Columns 0 and 1 tie at fractionality 0.5; scores 0.5 and 1.0.
  EXPECT_EQ(reliability_branching(f.search, node), 1);
  // Equal scores keep the earlier candidate.
  f.pseudocosts.down[0] = {2.0, 5};
  f.pseudocosts.up[0] = {2.0, 5};
  f.pseudocosts.down[1] = {2.0, 5};
  f.pseudocosts.up[1] = {2.0, 5};
  EXPECT_EQ(reliability_branching(f.search, node), 0);
  f.pseudocosts.up[1] = {2.5, 5};
  EXPECT_EQ(reliability_branching(f.search, node), 1);
  EXPECT_EQ(f.result.strong_branch_probes, 0);
  f.relaxation_at({0, 0, 1, 2, 0, 0}, "TIME_LIMIT");
  EXPECT_EQ(reliability_branching(f.search, node), -1);
}

TEST(ReliabilityBranching, ProbesObserveTheGainPerUnitOfDistance) {
  // min 2 x0 + 3 x1 with x0 + x1 >= 1.5: the relaxation takes x0 = 1.5
  // (objective 3); x0 <= 1 costs 3.5, x0 >= 2 costs 4.
  ModelBuilder b;
  b.column(2, 0, 3, 0, VarType::integer);
  b.column(3, 0, 3, 0, VarType::integer);
  b.row({{0, 1}, {1, 1}}, 1.5, kInf);
  SearchFixture f(b.build(), reliability_options());
  f.relax();
  ASSERT_EQ(f.relaxation.status, "OPTIMAL");
  ASSERT_NEAR(f.relaxation.primal[0], 1.5, 1e-5);
  NodeContext node = f.at();
  EXPECT_EQ(reliability_branching(f.search, node), 0);
  EXPECT_EQ(f.result.strong_branch_probes, 2);
  EXPECT_EQ(f.pseudocosts.down[0].count, 1);
  EXPECT_NEAR(f.pseudocosts.down[0].mean, 1.0, 1e-4);
  EXPECT_EQ(f.pseudocosts.up[0].count, 1);
  EXPECT_NEAR(f.pseudocosts.up[0].mean, 2.0, 1e-4);
  // The node model is left as it was.
  EXPECT_EQ(f.node_model.col_lower, f.node.lb);
  EXPECT_EQ(f.node_model.col_upper, f.node.ub);
}

TEST(ReliabilityBranching, NoProbeAfterAStopRequest) {
  SearchFixture f(six_integers(), reliability_options());
  f.options.cancel_token = std::make_shared<std::atomic<bool>>(true);
  f.relaxation_at({0.5, 0.5, 1.4, 2.3, 0.2, 0.1});
  NodeContext node = f.at();
  EXPECT_GE(reliability_branching(f.search, node), 0);
  EXPECT_EQ(f.result.strong_branch_probes, 0);
}

}  // namespace
}  // namespace movarek
