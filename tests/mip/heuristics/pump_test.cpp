#include <gtest/gtest.h>

#include "mip/heuristics/heuristic.hpp"
#include "mip/search_fixture.hpp"
#include "mip/search_models.hpp"

namespace movarek {
namespace {

using testing::SearchFixture;

TEST(FeasibilityPump, ProjectsRoundingsUntilOneVerifies) {
  SearchFixture f(testing::ten_binaries(), testing::search_options());
  f.relaxation_at(std::vector<double>(10, 0.6));  // rounds to ten ones: too many
  NodeContext node = f.at();
  feasibility_pump(f.search, node);
  EXPECT_GE(f.result.pump_rounds, 1);
  EXPECT_LE(f.result.pump_rounds, 8);
  ASSERT_TRUE(f.search.has_incumbent());
  double ones = 0;
  for (double v : f.result.primal) ones += v;
  EXPECT_LE(ones, 5.0);
  // The rounds stop at the first incumbent; the node model is as it was.
  for (const VarType t : f.node_model.var_types) EXPECT_EQ(t, VarType::continuous);
  EXPECT_EQ(f.node_model.c.size(), 10u);
}

TEST(FeasibilityPump, EndsWhenARepeatedRoundingCannotMove) {
  // Every integer column fixed by the node and the rows violated at that
  // point: the second rounding repeats the first and no column can move.
  SearchFixture f(testing::ten_binaries(), testing::search_options());
  for (int j = 0; j < 10; ++j) f.node.lb[j] = f.node.ub[j] = 1;
  f.relaxation_at(std::vector<double>(10, 1.0));
  NodeContext node = f.at();
  feasibility_pump(f.search, node);
  EXPECT_EQ(f.result.pump_rounds, 1);
  EXPECT_FALSE(f.search.has_incumbent());
}

TEST(FeasibilityPump, NothingAfterAStop) {
  SearchFixture f(testing::ten_binaries(), testing::search_options());
  f.options.cancel_token = std::make_shared<std::atomic<bool>>(true);
  f.relaxation_at(std::vector<double>(10, 0.6));
  NodeContext node = f.at();
  feasibility_pump(f.search, node);
  EXPECT_EQ(f.result.pump_rounds, 0);
}

}  // namespace
}  // namespace movarek
