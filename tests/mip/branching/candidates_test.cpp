/*
 * Checks which columns branching_candidates reports at a node. Also checks how branch_points
 * splits a value into down and up targets, how branching_value and branching_fractionality read
 * the relaxation against the node's bounds, and that branching_rule maps a name to a rule. Each
 * test builds a SearchFixture, sets a point with relaxation_at and takes the node context with
 * at() before calling the function under test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "mip/branching/branching_rule.hpp"
#include "mip/search_fixture.hpp"
#include "solver/model_builder.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::ModelBuilder;
using testing::SearchFixture;

// Five columns: integer, binary, continuous, integer fixed, integer with a
// wide range.
Model five_columns() {
  ModelBuilder b;
  b.column(1, 0, 4, 0, VarType::integer);
  b.column(1, 0, 1, 0, VarType::binary);
  b.column(1, 0, 4);
  b.column(1, 2, 2, 0, VarType::integer);
  b.column(1, -10, 10, 0, VarType::integer);
  b.row({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, -kInf, 100);
  return b.build();
}

TEST(BranchingCandidates, FractionalNonContinuousColumnsWithRoom) {
  SearchFixture f(five_columns(), Options());
  f.options.integer_tol = 1e-6;
  struct Case {
    const char* label;
    std::vector<double> x;
    std::vector<std::int64_t> candidates;
  };
  // In the third case 1 + 1e-7 lies within integer_tol 1e-6 of 1, so column 0 drops out, while
  // column 4 at -3.5 stays. In the fourth, 4.5, -0.3 and 10.7 are pulled to 4, 0 and 10 before the
  // test, so nothing is fractional.
  const Case cases[] = {
      {"all integral", {1, 0, 0.5, 2, -3}, {}},
      {"continuous and fixed columns never", {1.5, 0.5, 0.5, 2.5, -3}, {0, 1}},
      {"tiny fractions are integral", {1 + 1e-7, 0.25, 0, 2, -3.5}, {1, 4}},
      {"values outside the bounds are clamped first", {4.5, -0.3, 0, 2, 10.7}, {}},
      {"negative values", {0, 1, 0, 2, -2.999}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    f.relaxation_at(c.x);
    const NodeContext node = f.at();
    EXPECT_EQ(branching_candidates(f.search, node), c.candidates);
  }
  // The test is strict: a fractionality equal to integer_tol is not enough.
  f.options.integer_tol = 0.25;
  // Column 0 at 1.25 and column 4 at -3.75 both sit exactly 0.25 from an integer, so only column 1
  // at 0.3 qualifies.
  f.relaxation_at({1.25, 0.3, 0, 2, -3.75});
  EXPECT_EQ(branching_candidates(f.search, f.at()), (std::vector<std::int64_t>{1}));
}

TEST(BranchingCandidates, PointsAndValues) {
  EXPECT_EQ(branch_points(2.5).down, 2.0);
  EXPECT_EQ(branch_points(2.5).up, 3.0);
  EXPECT_EQ(branch_points(-0.25).down, -1.0);
  EXPECT_EQ(branch_points(-0.25).up, -0.0);
  // 2^52 + 2 is already an integer, so both branch points equal the value itself.
  const double big = std::ldexp(1.0, 52) + 2;
  EXPECT_EQ(branch_points(big).down, big);
  EXPECT_EQ(branch_points(-big).up, -big);

  SearchFixture f(five_columns(), Options());
  f.node.ub[0] = 3;
  f.relaxation_at({3.7, 0.5, 0, 2, 0});
  const NodeContext node = f.at();
  EXPECT_EQ(branching_value(node, 0), 3.0);  // clamped into the node's bounds
  EXPECT_EQ(branching_fractionality(node, 1), 0.5);
}

TEST(BranchingRule, ChosenByName) {
  EXPECT_EQ(branching_rule("reliability"), reliability_branching);
  EXPECT_EQ(branching_rule("fractional"), fractional_branching);
  EXPECT_EQ(branching_rule("anything"), fractional_branching);
}

}  // namespace
}  // namespace movarek
