#include <gtest/gtest.h>

#include "mip/heuristics/heuristic.hpp"
#include "mip/search_fixture.hpp"
#include "mip/search_models.hpp"

namespace movarek {
namespace {

using testing::SearchFixture;

TEST(Rins, SolvesTheColumnsWhereRelaxationAndIncumbentDisagree) {
  SearchFixture f(testing::ten_binaries(), testing::search_options());
  // A poor incumbent: x1 only (objective -2).
  ASSERT_TRUE(accept_incumbent(f.incumbent, testing::ten_binaries_x1_only(), {}));
  // The relaxation agrees with it on columns 0-3 (0, 1, 0, 0), which RINS
  // fixes; columns 4-9 are left to the sub-search.
  f.result.nodes = 10;
  f.relaxation_at({0, 1, 0, 0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
  NodeContext node = f.at();
  rins_heuristic(f.search, node);
  EXPECT_EQ(f.result.rins_calls, 1);
  EXPECT_GT(f.result.heuristic_nodes, 0);
  EXPECT_EQ(f.result.nodes, 10 + f.result.heuristic_nodes);
  // Best with x0 = x2 = x3 = 0 and x1 = 1: four more of columns 4-9 (sum <=
  // 5), the largest: 10, 9, 8, 7 -> objective -2 - 34 = -36.
  EXPECT_NEAR(f.values.incumbent, -36.0, 1e-6);
  EXPECT_EQ(f.result.primal[0], 0.0);
  EXPECT_EQ(f.node_model.col_lower, f.node.lb);
  EXPECT_EQ(f.node_model.col_upper, f.node.ub);
  for (const VarType t : f.node_model.var_types) EXPECT_EQ(t, VarType::continuous);
}

TEST(Rins, NothingWhenTheyAgreeNowhere) {
  SearchFixture f(testing::ten_binaries(), testing::search_options());
  ASSERT_TRUE(accept_incumbent(f.incumbent, testing::ten_binaries_x1_only(), {}));
  f.relaxation_at(std::vector<double>(10, 0.5));
  NodeContext node = f.at();
  rins_heuristic(f.search, node);
  EXPECT_EQ(f.result.rins_calls, 0);
  EXPECT_EQ(f.result.heuristic_nodes, 0);
}

}  // namespace
}  // namespace movarek
