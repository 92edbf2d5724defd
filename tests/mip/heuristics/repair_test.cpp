#include <gtest/gtest.h>

#include "mip/heuristics/heuristic.hpp"
#include "mip/search_fixture.hpp"
#include "mip/search_models.hpp"

namespace movarek {
namespace {

using testing::SearchFixture;

TEST(RepairHeuristic, FixesTheRoundedIntegersAndSolvesTheRest) {
  // min x0 + x1 + 0.5 z, x integer in [0, 3], z in [0, 4]: x0 + x1 + z >= 2.5.
  testing::ModelBuilder b;
  b.column(1, 0, 3, 0, VarType::integer);
  b.column(1, 0, 3, 0, VarType::integer);
  b.column(0.5, 0, 4);
  b.row({{0, 1}, {1, 1}, {2, 1}}, 2.5, testing::kInf);
  SearchFixture f(b.build(), testing::search_options());
  // Rounded: x0 = 1, x1 = 4 clamped into the node's [0, 2] gives 2; the
  // rest (z) is solved: z = 0 is enough (3 >= 2.5).
  f.node.ub[1] = 2;
  f.relaxation_at({1.4, 3.6, 0.0});
  NodeContext node = f.at();
  repair_heuristic(f.search, node);
  ASSERT_TRUE(f.search.has_incumbent());
  EXPECT_EQ(f.result.primal[0], 1.0);
  EXPECT_EQ(f.result.primal[1], 2.0);
  EXPECT_NEAR(f.result.primal[2], 0.0, 1e-5);
  EXPECT_NEAR(f.values.incumbent, 3.0, 1e-5);
  EXPECT_EQ(f.node_model.col_lower, f.node.lb);
  EXPECT_EQ(f.node_model.col_upper, f.node.ub);
  // Rounding that leaves no feasible completion offers nothing.
  SearchFixture g(testing::ten_binaries(), testing::search_options());
  g.relaxation_at(std::vector<double>(10, 0.6));
  NodeContext other = g.at();
  repair_heuristic(g.search, other);
  EXPECT_FALSE(g.search.has_incumbent());
}

}  // namespace
}  // namespace movarek
