#include "mip/feasibility_tolerance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "mip/propagation.hpp"
#include "movarek/verify.hpp"
#include "solver/model_builder.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::ModelBuilder;

TEST(FeasibilityTolerance, RowsWidenByTwiceTheIncumbentAllowance) {
  EXPECT_GE(row_widening(0.0, 1e-6), 2e-6);
  EXPECT_LT(row_widening(0.0, 1e-6), 2e-6 * (1 + 1e-12));
  EXPECT_GE(row_widening(-1000.0, 1e-6), 2e-6 * 1001);
  EXPECT_EQ(row_widening(kInf, 1e-6), 0.0);
  EXPECT_EQ(row_widening(-kInf, 1e-6), 0.0);

  ModelBuilder b;
  b.column(1, 0, 1);
  b.row({{0, 1}}, 1, 1);
  b.row({{0, 1}}, -kInf, 3);
  b.row({{0, 1}}, -2, kInf);
  Model m = b.build();
  widen_rows(m, 1e-6);
  EXPECT_LE(m.row_lower[0], 1 - 4e-6);
  EXPECT_GE(m.row_upper[0], 1 + 4e-6);
  EXPECT_EQ(m.row_lower[1], -kInf);
  EXPECT_GE(m.row_upper[1], 3 + 8e-6);
  EXPECT_LE(m.row_lower[2], -2 - 6e-6);
  EXPECT_EQ(m.row_upper[2], kInf);
}

// min x + y with x + y >= 2 and x - y <= 1 over [0, 5]^2.
Model two_rows() {
  ModelBuilder b;
  b.column(1, 0, 5);
  b.column(1, 0, 5);
  b.row({{0, 1}, {1, 1}}, 2, kInf);
  b.row({{0, 1}, {1, -1}}, -kInf, 1);
  return b.build();
}

TEST(FeasibilityTolerance, DualBoundHoldsForTheWidenedRows) {
  const Model m = two_rows();
  Result r;
  r.primal = {1, 1};
  r.dual = {-1, 0};  // the row x + y >= 2 is active at its lower bound
  r.accuracy = verify(m, r.primal, r.dual);
  ASSERT_TRUE(r.accuracy.finite);
  const double bound = widened_dual_bound(m, r, 1e-6);
  const double on_widened = verify(widened_rows(m, 1e-6), r.primal, r.dual).dual_bound;
  EXPECT_LT(bound, r.accuracy.dual_bound);
  EXPECT_LE(bound, on_widened);
  EXPECT_NEAR(bound, 2 - 6e-6, 1e-12);
  // A zero dual leaves the bound as it is; a dual of another length or an
  // unmeasured answer gives none.
  r.dual = {0, 0};
  r.accuracy = verify(m, r.primal, r.dual);
  EXPECT_EQ(widened_dual_bound(m, r, 1e-6), r.accuracy.dual_bound);
  r.dual = {0};
  EXPECT_EQ(widened_dual_bound(m, r, 1e-6), -kInf);
  EXPECT_EQ(widened_dual_bound(m, Result(), 1e-6), -kInf);
}

TEST(FeasibilityTolerance, BoxObjectiveBoundIsTheZeroDualsBound) {
  ModelBuilder b;
  b.column(2, 1, 4);
  b.column(-3, -kInf, 5);
  b.column(0, -kInf, kInf);
  b.row({{0, 1}, {1, 1}}, 0, 1);
  Model m = b.build();
  m.offset = 1.5;
  const double bound = box_objective_bound(m, m.col_lower, m.col_upper);
  EXPECT_LE(bound, -11.5);  // 1.5 + 2 * 1 - 3 * 5, rounded down
  EXPECT_GT(bound, -11.5 - 1e-12);
  // The node's bounds decide, not the model's.
  EXPECT_NEAR(box_objective_bound(m, {2, -kInf, 0}, {4, 1, 0}), 2.5, 1e-12);
  // A cost towards an infinite side, a quadratic part or bounds of another
  // length give none.
  EXPECT_EQ(box_objective_bound(m, m.col_lower, {4, kInf, 0}), -kInf);
  EXPECT_EQ(box_objective_bound(m, {1, 0}, {4, 5}), -kInf);
  Model quadratic = m;
  quadratic.d = {1, 0, 0};
  EXPECT_EQ(box_objective_bound(quadratic, m.col_lower, m.col_upper), -kInf);
}

// min y (plus `d` y^2 / 2 and `offset`) with y - x >= 0, x integer in
// [1, 3], y >= 0 without an upper bound: optimum 1 (linear) at x = y = 1.
Model boxed_example(double d, double offset) {
  ModelBuilder b;
  b.column(0, 1, 3, 0, VarType::integer);
  b.column(1, 0, kInf, d);
  b.row({{0, -1}, {1, 1}}, 0, kInf);
  Model m = b.build();
  m.offset = offset;
  return m;
}

// A relaxation's answer given by hand, measured on `relaxation`.
Result answer_at(const Model& relaxation, std::vector<double> x, std::vector<double> y) {
  Result r;
  r.primal = std::move(x);
  r.dual = std::move(y);
  r.accuracy = verify(relaxation, r.primal, r.dual);
  return r;
}

// A dual a rounding away from -1 leaves y a reduced cost of -2^-52, so the
// verifier certifies no bound over y's own range.
TEST(FeasibilityTolerance, BoxedBoundFromTheRowsAndTheIncumbent) {
  const Model m = boxed_example(0, 0);
  Model relaxation = m;
  relaxation.var_types.assign(2, VarType::continuous);
  const Result r = answer_at(relaxation, {1, 1}, {-(1 + std::ldexp(1.0, -52))});
  ASSERT_TRUE(r.accuracy.finite);
  ASSERT_EQ(widened_dual_bound(relaxation, r, 1e-6), -kInf);

  ObjectiveCutoff cutoff(m, 1e-6);
  ASSERT_EQ(cutoff.rows.row_lower.size(), m.row_lower.size() + 1);
  const auto boxed = [&](double incumbent) {
    return boxed_dual_bound(relaxation, r.primal, r.dual, cutoff, m.col_lower, m.col_upper,
                            incumbent, 1e-6);
  };
  // The incumbent 2 bounds y by 2: the bound is the optimum less the widening.
  const double bound = boxed(2.0);
  EXPECT_LE(bound, 1.0 - 2e-6);
  EXPECT_GT(bound, 1.0 - 1e-5);
  // Without an incumbent nothing bounds y, but the dual of row 0 moved by
  // 2^-52 makes y's reduced cost exactly zero: the same bound.
  EXPECT_LE(boxed(kInf), 1.0 - 2e-6);
  EXPECT_GT(boxed(kInf), 1.0 - 1e-5);
  // No point of the node beats 0.5: the incumbent is the bound.
  EXPECT_EQ(boxed(0.5), 0.5);
  // A dual of another length, or node bounds of another length, give none.
  EXPECT_EQ(
      boxed_dual_bound(relaxation, r.primal, {-1, 0}, cutoff, m.col_lower, m.col_upper, 2.0, 1e-6),
      -kInf);
  EXPECT_EQ(boxed_dual_bound(relaxation, r.primal, r.dual, cutoff, {1}, {3}, 2.0, 1e-6), -kInf);
}

// A convex quadratic objective 1/2 + y + y^2 / 2 lies above its linear part:
// the cutoff row is y <= incumbent - 1/2, and over the box it gives y the
// bound is the optimum 2 at (1, 1) less the widening.
TEST(FeasibilityTolerance, AQuadraticObjectiveCutsOffByItsLinearPart) {
  const Model m = boxed_example(1, 0.5);
  ObjectiveCutoff tangent(m, 1e-6);
  ASSERT_EQ(tangent.rows.row_lower.size(), m.row_lower.size() + 1);
  tangent.set(3.5);
  EXPECT_GE(tangent.rows.row_upper.back(), 3.0);
  EXPECT_LT(tangent.rows.row_upper.back(), 3.0 + 1e-12);
  std::vector<double> lb = m.col_lower, ub = m.col_upper;
  std::int64_t tightened = 0;
  ASSERT_TRUE(propagate_row_bounds(tangent.rows, lb, ub, tightened));
  EXPECT_LE(ub[1], 3.0 + 1e-12);

  Model relaxation = m;
  relaxation.var_types.assign(2, VarType::continuous);
  const Result r = answer_at(relaxation, {1, 1}, {-(2 + std::ldexp(1.0, -51))});
  const double bound =
      boxed_dual_bound(relaxation, r.primal, r.dual, tangent, m.col_lower, m.col_upper, 3.5,
                       1e-6);
  EXPECT_LE(bound, 2.0 - 4e-6);
  EXPECT_GT(bound, 2.0 - 1e-5);
}

TEST(FeasibilityTolerance, InfeasibilityIsProvenOnlyBeyondTheTolerance) {
  Result infeasible;
  infeasible.status = "INFEASIBLE";

  // 0.9 x - y = 0 with x = 10, y = 9 fixed: the stored 0.9 is just above
  // nine tenths, so no point meets the row exactly, but it holds within
  // 1e-15 and the search must not call it infeasible.
  ModelBuilder b;
  b.column(0, 10, 10);
  b.column(0, 9, 9);
  b.row({{0, 0.9}, {1, -1}}, 0, 0);
  const Model near = b.build();
  {
    std::vector<double> lb = near.col_lower, ub = near.col_upper;
    std::int64_t tightened = 0;
    ASSERT_FALSE(propagate_row_bounds(near, lb, ub, tightened));  // exact rows: "infeasible"
  }
  EXPECT_FALSE(infeasibility_proven(near, infeasible, 1e-6));

  // Beyond the tolerance: propagation proves x + y >= 3 over binaries.
  ModelBuilder c;
  c.column(0, 0, 1);
  c.column(0, 0, 1);
  c.row({{0, 1}, {1, 1}}, 3, kInf);
  EXPECT_TRUE(infeasibility_proven(c.build(), infeasible, 1e-6));

  // x - y >= 1 and y - x >= 1 over [0, 100]^2: propagation needs more than
  // its passes; the ray (-1, -1) proves it.
  ModelBuilder d;
  d.column(0, 0, 100);
  d.column(0, 0, 100);
  d.row({{0, 1}, {1, -1}}, 1, kInf);
  d.row({{0, -1}, {1, 1}}, 1, kInf);
  const Model crossing = d.build();
  EXPECT_FALSE(infeasibility_proven(crossing, infeasible, 1e-6));
  infeasible.dual_ray = {-1, -1};
  EXPECT_TRUE(infeasibility_proven(crossing, infeasible, 1e-6));
  infeasible.dual_ray = {-1};  // wrong length: not read
  EXPECT_FALSE(infeasibility_proven(crossing, infeasible, 1e-6));
  infeasible.dual_ray = {1, 1};  // no certificate
  EXPECT_FALSE(infeasibility_proven(crossing, infeasible, 1e-6));
}

}  // namespace
}  // namespace movarek
