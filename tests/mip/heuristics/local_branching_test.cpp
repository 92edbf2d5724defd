#include <gtest/gtest.h>

#include "mip/heuristics/heuristic.hpp"
#include "mip/search_fixture.hpp"
#include "mip/search_models.hpp"

namespace movarek {
namespace {

using testing::SearchFixture;

TEST(LocalBranching, RadiusByBinaryCount) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {1, 1}, {7, 1}, {8, 2}, {11, 2}, {12, 3}, {19, 4}, {20, 5}, {23, 5}, {24, 5}, {1000, 5}};
  for (const auto& [binaries, radius] : cases)
    EXPECT_EQ(local_branching_radius(binaries), radius) << binaries;
}

TEST(LocalBranching, SearchesWithinTheRadiusOfTheIncumbent) {
  SearchFixture f(testing::ten_binaries(), testing::search_options());
  // Incumbent x1 = 1 (objective -2); ten binaries give radius 2, so the
  // sub-search may change two columns: the best is x9 and x8 added
  // (-2 - 10 - 9 = -21).
  ASSERT_TRUE(accept_incumbent(f.incumbent, testing::ten_binaries_x1_only(), {}));
  f.relaxation_at(std::vector<double>(10, 0.5));
  NodeContext node = f.at();
  local_branching(f.search, node);
  EXPECT_EQ(f.result.local_branching_calls, 1);
  EXPECT_GT(f.result.heuristic_nodes, 0);
  EXPECT_NEAR(f.values.incumbent, -21.0, 1e-6);
  EXPECT_EQ(f.node_model.row_lower.size(), 2u);  // the row went with the sub-model
}

TEST(LocalBranching, NothingWithoutBinaryColumns) {
  testing::ModelBuilder b;
  b.column(-1, 0, 3, 0, VarType::integer);
  b.row({{0, 1}}, -testing::kInf, 2.5);
  SearchFixture f(b.build(), testing::search_options());
  ASSERT_TRUE(accept_incumbent(f.incumbent, {1}, {}));
  f.relaxation_at({2.5});
  NodeContext node = f.at();
  local_branching(f.search, node);
  EXPECT_EQ(f.result.local_branching_calls, 0);
}

}  // namespace
}  // namespace movarek
