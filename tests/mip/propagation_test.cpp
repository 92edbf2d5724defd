/*
 * Checks propagate_row_bounds, which tightens a node's column bounds from the activity ranges of
 * the model's rows. It returns whether the node can still be feasible and adds the number of
 * changed bounds to its counter argument. The hand-made cases fix exact results: continuous bounds
 * move one ulp outward, integer bounds land on integers, infinite activity gives no bound and huge
 * integer candidates are left alone. A randomised test lists every feasible integer point before
 * propagation, checks that none is cut off, and checks that propagate_row_bounds_every_row gives
 * the same bits and count.
 */
#include "mip/propagation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "mip/integer_models.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The double just above 1, which is the upper bound a continuous column gets from the row x + y <=
// 1.
const double kAboveOne = std::nextafter(1.0, 2.0);

// Two columns of one type sharing the box [column_lower, column_upper], tied by the single row
// lower <= x + y <= upper.
Model sum_row(VarType type, double lower, double upper, double column_lower,
              double column_upper) {
  testing::ModelBuilder b;
  b.column(0, column_lower, column_upper, 0, type);
  b.column(0, column_lower, column_upper, 0, type);
  b.row({{0, 1.0}, {1, 1.0}}, lower, upper);
  return b.build();
}

struct Outcome {
  bool feasible;
  std::vector<double> lb, ub;
  std::int64_t tightened;
};
// The bounds are taken by value, so the caller's vectors stay untouched and the Outcome holds the
// propagated copies.
Outcome run(const Model& model, std::vector<double> lb, std::vector<double> ub) {
  std::int64_t tightened = 0;
  const bool feasible = propagate_row_bounds(model, lb, ub, tightened);
  return {feasible, lb, ub, tightened};
}
// Starts the node from the model's own column bounds.
Outcome run(const Model& model) { return run(model, model.col_lower, model.col_upper); }

TEST(PropagateRowBounds, WorkedExamplesBitForBit) {
  struct Case {
    const char* label;
    Model model;
    bool feasible;
    std::vector<double> lb, ub;
    std::int64_t tightened;
  };
  // Binary x + y >= 3 has a maximum activity of 2, so the node is infeasible; the expected bounds
  // show they are left unchanged, with nothing counted.
  const Case cases[] = {
      // One pass lowers both upper bounds to the double just above 1, the
      // second changes nothing more.
      {"continuous 0 <= x + y <= 1", sum_row(VarType::continuous, 0, 1, 0, 10), true, {0, 0},
       {kAboveOne, kAboveOne}, 2},
      {"integer 0 <= x + y <= 1", sum_row(VarType::integer, 0, 1, 0, 10), true, {0, 0}, {1, 1},
       2},
      {"binary x + y >= 3", sum_row(VarType::binary, 3, kInf, 0, 1), false, {0, 0}, {1, 1}, 0},
      // The other entry's activity is unbounded below: no candidate from the
      // upper side.
      {"unbounded other side", sum_row(VarType::continuous, -kInf, 1, -kInf, 10), true,
       {-kInf, -kInf}, {10, 10}, 0},
  };
  for (const Case& c : cases) {
    // Each case must match on feasibility, both bound vectors exactly and the count of
    // tightenings.
    const Outcome r = run(c.model);
    EXPECT_EQ(r.feasible, c.feasible) << c.label;
    EXPECT_EQ(r.lb, c.lb) << c.label;
    EXPECT_EQ(r.ub, c.ub) << c.label;
    EXPECT_EQ(r.tightened, c.tightened) << c.label;
  }
}

TEST(PropagateRowBounds, RowlessModelsAndEmptyRows) {
  testing::ModelBuilder rowless;
  rowless.column(0, 0, 5, 0, VarType::integer);
  // A model without rows has nothing to propagate and stays feasible.
  EXPECT_TRUE(run(rowless.build()).feasible);

  // An empty row always has activity 0, so it is feasible only when 0 lies in [lower, upper]: [1,
  // 2] fails, [-1, 0] passes and [-inf, -0.5] fails.
  for (const auto& [lower, upper, feasible] :
       {std::tuple{1.0, 2.0, false}, std::tuple{-1.0, 0.0, true}, std::tuple{-kInf, -0.5, false}}) {
    testing::ModelBuilder b;
    b.column(0, 0, 5);
    b.row({}, lower, upper);
    EXPECT_EQ(run(b.build()).feasible, feasible) << lower << " " << upper;
  }
}

TEST(PropagateRowBounds, IntegerCandidatesFrom2To52KeepTheirBound) {
  // x <= 2^53 with x >= 0 gives the candidate upper bound 2^53.
  const double big = 9007199254740992.0;  // 2^53
  for (const VarType type : {VarType::integer, VarType::continuous}) {
    testing::ModelBuilder b;
    b.column(0, 0, kInf, 0, type);
    b.row({{0, 1.0}}, -kInf, big);
    const Outcome r = run(b.build());
    EXPECT_TRUE(r.feasible);
    if (type == VarType::integer)
      EXPECT_EQ(r.ub[0], kInf);
    else
      EXPECT_EQ(r.ub[0], std::nextafter(big, kInf));
  }
}

TEST(PropagateRowBounds, NegativeCoefficientsAndCrossingBounds) {
  // 2 <= x - y with x in [0, 3], y in [0, 5]: x >= 2, y <= 1.
  testing::ModelBuilder b;
  b.column(0, 0, 3, 0, VarType::integer);
  b.column(0, 0, 5, 0, VarType::integer);
  b.row({{0, 1.0}, {1, -1.0}}, 2, kInf);
  const Model model = b.build();
  // x >= 2 + y.lower = 2 and y <= x.upper - 2 = 1, two tightenings.
  const Outcome r = run(model);
  EXPECT_TRUE(r.feasible);
  EXPECT_EQ(r.lb, (std::vector<double>{2, 0}));
  EXPECT_EQ(r.ub, (std::vector<double>{3, 1}));
  EXPECT_EQ(r.tightened, 2);
  // With y >= 2 the column x would need x >= 4 > 3.
  const Outcome crossed = run(model, {0, 2}, {3, 5});
  EXPECT_FALSE(crossed.feasible);
}

TEST(PropagateRowBounds, WrongBoundLengthsAreRefused) {
  const Model model = sum_row(VarType::integer, 0, 1, 0, 10);
  // lb has one entry for two columns.
  std::vector<double> lb{0}, ub{10, 10};
  std::int64_t tightened = 0;
  testing::expect_error([&] { propagate_row_bounds(model, lb, ub, tightened); },
                        "Node bounds dimension mismatch");
  // ub is unchanged after the error, so the mismatch is caught before any bound is written.
  EXPECT_EQ(ub, (std::vector<double>{10, 10}));
}

// Every feasible integer point of the node box stays inside the tightened
// box; a node declared infeasible holds none.
TEST(PropagateRowBounds, NeverCutsOffAFeasiblePoint) {
  std::mt19937_64 rng(17);
  int infeasible = 0;
  int tightened_nodes = 0;
  // kModelShare divides the trial count and both closing thresholds alike.
  for (int trial = 0; trial < 10000 / testing::kModelShare; ++trial) {
    const testing::SmallModel s = testing::random_small_model(rng);
    std::vector<double> lb = s.model.col_lower;
    std::vector<double> ub = s.model.col_upper;
    for (std::size_t j = 0; j < lb.size(); ++j) {
      // About one integer or binary column in three gets a bound moved: v is max(lb, -2) plus 0 or
      // 1 and goes to lb or ub at random.
      if (s.model.var_types[j] == VarType::continuous || rng() % 3 != 0) continue;
      const double v = std::max(lb[j], -2.0) + static_cast<double>(rng() % 2);
      (rng() % 2 ? lb[j] : ub[j]) = v;
    }
    std::vector<std::vector<double>> before;
    // Feasible points are listed in the box before propagation, as the reference set.
    testing::for_each_feasible_point(s, lb, ub, [&](const auto& x) { before.push_back(x); });
    std::vector<double> tight_lb = lb, tight_ub = ub;
    std::int64_t tightened = 0;
    const bool feasible = propagate_row_bounds(s.model, tight_lb, tight_ub, tightened);
    if (!feasible) {
      ++infeasible;
      // An infeasible verdict is allowed only when the listing found no point.
      EXPECT_TRUE(before.empty()) << "trial " << trial;
      continue;
    }
    if (tightened > 0) ++tightened_nodes;
    for (const auto& x : before)
      for (std::size_t j = 0; j < x.size(); ++j)
        ASSERT_TRUE(x[j] >= tight_lb[j] && x[j] <= tight_ub[j]) << "trial " << trial;

    // Skipping rows whose columns did not change gives the same bits.
    std::vector<double> plain_lb = lb, plain_ub = ub;
    std::int64_t plain_tightened = 0;
    // The version that scans every row must reach the same bounds and the same count, bit for bit.
    EXPECT_TRUE(propagate_row_bounds_every_row(s.model, plain_lb, plain_ub, plain_tightened));
    EXPECT_EQ(plain_lb, tight_lb);
    EXPECT_EQ(plain_ub, tight_ub);
    EXPECT_EQ(plain_tightened, tightened);
  }
  EXPECT_GT(infeasible, 300 / testing::kModelShare);
  // Thresholds that make sure both the infeasible and the tightening paths were exercised often
  // enough.
  EXPECT_GT(tightened_nodes, 1500 / testing::kModelShare);
}

}  // namespace
}  // namespace movarek
