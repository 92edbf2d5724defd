#include "mip/dual_repair.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "mip/enumerated_models.hpp"
#include "mip/integer_models.hpp"
#include "movarek/verify.hpp"
#include "solver/model_builder.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::ModelBuilder;

// min x s.t. x >= 1, x >= 0: the verifier's enclosure of the reduced cost
// 1 - 1 straddles zero on a column without an upper bound; its exact value
// is zero.
Model lower_row_model() {
  ModelBuilder b;
  b.column(1, 0, kInf);
  b.row({{0, 1}}, 1, kInf);
  return b.build();
}

// min z1 + z2 + x s.t. z1 - z2 = 0, z1 + z2 - x >= 0, x in [1, 2], z free:
// optimum 2 at x = 1, z = (1/2, 1/2), both z basic.
Model free_pair_model() {
  ModelBuilder b;
  b.column(1, -kInf, kInf);
  b.column(1, -kInf, kInf);
  b.column(1, 1, 2);
  b.row({{0, 1}, {1, -1}}, 0, 0);
  b.row({{0, 1}, {1, 1}, {2, -1}}, 0, kInf);
  return b.build();
}

// min z^2 - z over a free z: optimum -1/4 at z = 1/2.
Model free_square_model() {
  ModelBuilder b;
  b.column(-1, -kInf, kInf, 2);
  return b.build();
}

TEST(DualRepair, FindsTheBoundTheVerifierCannotCertify) {
  const double tiny = std::ldexp(1.0, -52);
  struct Case {
    const char* label;
    Model model;
    std::vector<double> x, y;
    double optimum;
  };
  const Case cases[] = {
      // The exact sign of the reduced cost settles it, no correction.
      {"exact zero", lower_row_model(), {1}, {-1}, 1.0},
      // Both free columns keep a reduced cost of -2^-52: the duals of the
      // equality and of the second row move to make them exactly zero.
      {"row correction", free_pair_model(), {0.5, 0.5, 1}, {0, -1 - tiny}, 2.0},
      // z's reduced cost 2^-29 comes from the linearisation point, which
      // moves by -2^-30 to the optimum.
      {"point correction", free_square_model(), {0.5 + std::ldexp(1.0, -30)}, {}, -0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(verify(c.model, c.x, c.y).dual_bound, -kInf);
    const double bound = repaired_dual_bound(c.model, c.x, c.y);
    EXPECT_LE(bound, c.optimum);
    EXPECT_GT(bound, c.optimum - 1e-8);
  }
}

TEST(DualRepair, NoBoundForAnUnboundedModelOrBadInput) {
  // min z1 - (1 + 2^-52) z2 with z1 - z2 >= 0 falls without bound along
  // z1 = z2. The dual -1 leaves z2 a reduced cost of -2^-52; the one row
  // that could zero it spoils z1's exact zero, and one row cannot zero two.
  ModelBuilder b;
  b.column(1, -kInf, kInf);
  b.column(-(1 + std::ldexp(1.0, -52)), -kInf, kInf);
  b.row({{0, 1}, {1, -1}}, 0, kInf);
  const Model falling = b.build();
  EXPECT_EQ(repaired_dual_bound(falling, {}, {-1}), -kInf);
  // A free column with a cost and no row.
  ModelBuilder f;
  f.column(1e-20, -kInf, kInf);
  EXPECT_EQ(repaired_dual_bound(f.build(), {}, {}), -kInf);
  // A dual or point of another length, or not finite.
  const Model m = free_pair_model();
  EXPECT_EQ(repaired_dual_bound(m, {}, {0}), -kInf);
  EXPECT_EQ(repaired_dual_bound(m, {}, {0, std::nan("")}), -kInf);
  EXPECT_EQ(repaired_dual_bound(free_square_model(), {}, {}), -kInf);
}

// A model built through the library may store a (row, column) pair twice;
// the repair sums such pairs in double and reads one diagonal entry of Q, so
// it gives no bound there, where the same model stored once gets one.
TEST(DualRepair, NoBoundForRepeatedStorage) {
  Model row_twice = lower_row_model();  // the row x >= 1 as 0.5 x + 0.5 x
  row_twice.A.col_idx = {0, 0};
  row_twice.A.values = {0.5, 0.5};
  row_twice.A.row_ptr = {0, 2};
  Model column_out_of_range = lower_row_model();
  column_out_of_range.A.col_idx = {1};
  Model square_twice = free_square_model();  // z^2 as (z^2 + z^2) / 2
  square_twice.d = {0.0};
  square_twice.Q.rows = square_twice.Q.cols = 1;
  square_twice.Q.row_ptr = {0, 2};
  square_twice.Q.col_idx = {0, 0};
  square_twice.Q.values = {1.0, 1.0};
  ASSERT_GT(repaired_dual_bound(lower_row_model(), {1}, {-1}), 1.0 - 1e-12);
  ASSERT_GT(repaired_dual_bound(free_square_model(), {0.5}, {}), -0.25 - 1e-12);
  EXPECT_EQ(repaired_dual_bound(row_twice, {1}, {-1}), -kInf);
  EXPECT_EQ(repaired_dual_bound(column_out_of_range, {1}, {-1}), -kInf);
  EXPECT_EQ(repaired_dual_bound(square_twice, {0.5}, {}), -kInf);
}

// The bound holds for any dual point, not only an optimal one: random small
// LPs and convex QPs (the relaxations of random mixed models) against their
// optimum, from the solver's answer, from that answer with the duals
// disturbed, and from random points.
TEST(DualRepair, NeverAboveTheOptimum) {
  std::mt19937_64 rng(424242);
  const int models = 200 / testing::kModelShare;
  int finite = 0, repaired = 0, unbounded = 0;
  for (int k = 0; k < models; ++k) {
    testing::MixedModel s = testing::random_mixed_model(rng, k % 2 == 1);
    Model& m = s.model;
    std::fill(m.var_types.begin(), m.var_types.end(), VarType::continuous);
    const testing::EnumeratedAnswer answer = testing::remainder_answer(m, s.quadratic);
    if (answer.kind == testing::EnumeratedAnswer::infeasible ||
        answer.kind == testing::EnumeratedAnswer::undecided)
      continue;
    Options o;
    o.device = "cpu";
    o.method = s.quadratic ? "auto" : "simplex";
    const Result r = solve_relaxation(m, o);
    if (r.primal.size() != m.c.size() || r.dual.size() != m.row_lower.size()) continue;
    std::vector<std::vector<double>> ys{r.dual};
    std::vector<std::vector<double>> xs{r.primal};
    std::uniform_real_distribution<double> noise(-1e-3, 1e-3), any(-3, 3);
    for (int t = 0; t < 3; ++t) {
      std::vector<double> y = r.dual, x = r.primal;
      for (double& v : y) v = t == 2 ? any(rng) : v * (1 + noise(rng)) + noise(rng) * 1e-9;
      for (double& v : x) v = t == 2 ? any(rng) : v + noise(rng);
      ys.push_back(y);
      xs.push_back(x);
    }
    for (std::size_t t = 0; t < ys.size(); ++t) {
      std::ostringstream label;
      label << "model " << k << " point " << t;
      SCOPED_TRACE(label.str());
      const double bound = repaired_dual_bound(m, xs[t], ys[t]);
      if (answer.kind == testing::EnumeratedAnswer::unbounded) {
        EXPECT_EQ(bound, -kInf);
        unbounded += t == 0;
        continue;
      }
      EXPECT_LE(bound, answer.optimum + 1e-9 * (1 + std::fabs(answer.optimum)));
      finite += std::isfinite(bound);
      repaired += std::isfinite(bound) && verify(m, xs[t], ys[t]).dual_bound == -kInf;
    }
  }
  // The check means something only when many bounds are finite, many of
  // them where the verifier's is not.
  EXPECT_GT(finite, 2 * models);
  EXPECT_GT(repaired, 2 * models);
  EXPECT_GT(unbounded, 0);
}

}  // namespace
}  // namespace movarek
