/*
 * Tests the scaling steps that prepare applies: the Ruiz and combined recipes, the clamp on
 * factors, the checks that leave a factor out when a scaled bound or quadratic entry would
 * overflow, and objective scaling. Each test builds a tiny model, prepares it with presolve off
 * and reads row_scale, column_scale, objective_scale and the scaled model back. Several tests
 * prepare with zero passes and then call single steps by hand.
 */
#include "solver/scaling.hpp"

#include <cmath>

#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::ModelBuilder;

// Presolve is off so the prepared model keeps the builder's rows and columns and the indexes in
// the checks stay valid.
Options with_scaling(const char* recipe, int passes) {
  Options o;
  o.scaling = recipe;
  o.scaling_passes = passes;
  o.presolve = false;
  return o;
}

TEST(Scaling, NoPassesLeaveEveryScaleAtOne) {
  for (const char* recipe : {"ruiz", "combined"}) {
    ModelBuilder b;
    b.column(-8, 0, 1);
    b.row({{0, 4}}, -kInf, 2);
    const Prepared p = prepare(b.build(), with_scaling(recipe, 0));
    EXPECT_EQ(p.row_scale, (std::vector<double>{1}));
    EXPECT_EQ(p.column_scale, (std::vector<double>{1}));
    EXPECT_EQ(p.objective_scale, 1.0);
    // With zero passes even the objective stays unscaled: c keeps -8 and objective_scale stays 1.
    EXPECT_EQ(p.model.c, (std::vector<double>{-8}));
  }
}

TEST(Scaling, OneRuizPassOnASingleEntry) {
  ModelBuilder b;
  b.column(0, 0, 1);
  b.row({{0, 4}}, -kInf, 2);
  const Prepared p = prepare(b.build(), with_scaling("ruiz", 1));
  // Worked numbers: the row factor 1/sqrt(4) = 0.5 turns the entry 4 into 2, and the column factor
  // 1/sqrt(2) then leaves 2/sqrt(2).
  EXPECT_EQ(p.row_scale[0], 0.5);
  EXPECT_EQ(p.column_scale[0], 1.0 / std::sqrt(2.0));
  EXPECT_EQ(p.model.A.values[0], 2.0 * (1.0 / std::sqrt(2.0)));
  EXPECT_EQ(p.objective_scale, 1.0);  // all-zero objective
}

TEST(Scaling, FactorsAreClampedAndUnsafeRowsLeftAlone) {
  ModelBuilder tiny;
  tiny.column(0, 0, 1);
  tiny.column(0, 0, 1);
  tiny.row({{0, 1e-12}}, -kInf, 1);
  tiny.row({{1, 1e-12}}, -kInf, 1e308);  // 1000 * 1e308 would overflow
  Prepared p = prepare(tiny.build(), with_scaling("ruiz", 0));
  // Row factors of 1000 each: row 0 takes its factor, so its upper bound 1 becomes 1000, while row
  // 1 keeps factor 1 and its entry stays 1e-12.
  apply_scaling(p, {1000, 1000}, {1, 1});
  EXPECT_EQ(p.row_scale, (std::vector<double>{1000, 1}));
  EXPECT_EQ(p.model.row_upper, (std::vector<double>{1000, 1e308}));
  EXPECT_EQ(p.model.A.values[1], 1e-12);

  Prepared fresh = prepare(tiny.build(), with_scaling("ruiz", 0));
  ruiz_pass(fresh);
  EXPECT_EQ(fresh.row_scale[0], 1000);  // 1/sqrt(1e-12) = 1e6, clamped
}

TEST(Scaling, UnsafeQuadraticProductCancelsEveryColumnFactor) {
  ModelBuilder b;
  b.column(1, 0, 1, 0);
  b.column(1, 0, 1, 1e300);
  b.row({{0, 1}, {1, 1}}, -kInf, 1);
  b.quad(0, 0, 1e305);
  Prepared p = prepare(b.build(), with_scaling("ruiz", 0));
  // With column factors {1000, 2}, the Q diagonal 1e305 times 1000 squared would overflow, so both
  // factors fall back to 1, column 1's harmless 2 included.
  apply_scaling(p, {1, 1}, {1000, 2});
  EXPECT_EQ(p.column_scale, (std::vector<double>{1, 1}));
  EXPECT_EQ(p.model.Q.values, (std::vector<double>{1e305}));
}

TEST(Scaling, ObjectiveScaleIsTheLargestMagnitude) {
  ModelBuilder b;
  b.column(0, 0, 1);
  b.column(-8, 0, 1);
  const Model m = b.build();
  Prepared p = prepare(m, with_scaling("ruiz", 0));
  scale_objective(p);
  // c is divided by its largest magnitude, |-8| = 8, which gives {0, -1}.
  EXPECT_EQ(p.objective_scale, 8);
  EXPECT_EQ(p.model.c, (std::vector<double>{0, -1}));
}

TEST(Scaling, SymmetricQuadraticStaysSymmetric) {
  ModelBuilder b;
  for (int j = 0; j < 3; ++j) b.column(1, -kInf, kInf, 3);
  b.row({{0, 3}, {1, 0.07}, {2, 11}}, 1, 2);
  b.row({{0, 1e-3}, {2, 5}}, -1, 2);
  b.quad(0, 1, 0.3);
  b.quad(1, 2, 0.7);
  b.quad(0, 2, 1.1);
  for (const char* recipe : {"ruiz", "combined"}) {
    const Prepared p = prepare(b.build(), with_scaling(recipe, 5));  // validates on the way out
    EXPECT_EQ(p.status, "");
    // The check that the first column moved makes sure that scaling really touched Q before the
    // symmetry check at the end of prepare.
    EXPECT_NE(p.column_scale[0], 1.0);
  }
}

TEST(Scaling, CombinedRecipeRunsItsStepsInOrder) {
  ModelBuilder b;
  b.column(5, 0, 10);
  b.column(-0.5, -kInf, 3);
  b.row({{0, 300}, {1, 0.2}}, 1, 40);
  b.row({{1, 7}}, -kInf, 9);
  const Model m = b.build();
  // Two passes of the combined recipe must match, bit for bit, geometric scaling, two Ruiz passes,
  // equilibration and objective scaling run in that order.
  const Prepared combined = prepare(m, with_scaling("combined", 2));
  Prepared manual = prepare(m, with_scaling("ruiz", 0));
  geometric_scaling(manual);
  ruiz_pass(manual);
  ruiz_pass(manual);
  equilibrate(manual);
  scale_objective(manual);
  EXPECT_EQ(combined.row_scale, manual.row_scale);
  EXPECT_EQ(combined.column_scale, manual.column_scale);
  EXPECT_EQ(combined.objective_scale, manual.objective_scale);
  EXPECT_EQ(combined.model.A.values, manual.model.A.values);
}

}  // namespace
}  // namespace movarek
