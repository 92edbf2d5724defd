/*
 * Tests fractional_branching on three integer columns in [0, 5]. It picks the column farthest from
 * an integer, keeps the lowest index on ties and returns -1 when every value is integral. It never
 * runs a strong-branching probe.
 */
#include <gtest/gtest.h>

#include "mip/branching/branching_rule.hpp"
#include "mip/search_fixture.hpp"
#include "solver/model_builder.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::ModelBuilder;
using testing::SearchFixture;

Model three_integers() {
  ModelBuilder b;
  for (int j = 0; j < 3; ++j) b.column(1, 0, 5, 0, VarType::integer);
  b.row({{0, 1}, {1, 1}, {2, 1}}, -kInf, 10);
  return b.build();
}

TEST(FractionalBranching, MostFractionalColumnTiesToTheLowestIndex) {
  struct Case {
    const char* label;
    std::vector<double> x;
    std::int64_t column;
  };
  // Fractionalities 0.1, 0.4 and 0.45 pick column 2. Three values at 0.5 keep column 0, because a
  // tie never replaces the current choice.
  const Case cases[] = {
      {"largest fractionality", {1.1, 2.6, 3.45}, 2},
      {"two halves: the lower index", {1.2, 2.5, 3.5}, 1},
      {"a later equal one does not replace", {4.5, 0.5, 1.5}, 0},
      {"no candidate", {1, 2, 3}, -1},
  };
  SearchFixture f(three_integers(), Options());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    f.relaxation_at(c.x);
    NodeContext node = f.at();
    EXPECT_EQ(fractional_branching(f.search, node), c.column);
  }
  EXPECT_EQ(f.result.strong_branch_probes, 0);
}

}  // namespace
}  // namespace movarek
