/*
 * Tests `NewtonSystem`, which takes a `BarrierForm`, assembles and factorises the regularised
 * augmented matrix from the current `z` and `s`, and then solves for a step `(dx, dy, ds, dz)`
 * from the residuals of `barrier_residuals` and a complementarity target. Each test keeps that
 * order: build the form, compute residuals, call `assemble_and_factorize`, then `direction`.
 * Random bounded models check the matrix entries and that directions satisfy the four Newton
 * equations. A nearly dependent pair of equality rows checks when iterative refinement is counted
 * and when the solve is refused, and two further cases cover the GPU entry point and a model with
 * no inequalities.
 */
#include "engines/barrier_newton.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "solver/tiny_models.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::kInf;

// A random model of `rows` x `cols` with every kind of row and column bound
// (no free column), and with `quadratic` a random convex d and Q.
Model random_model(std::mt19937& rng, std::int64_t rows, std::int64_t cols, bool quadratic) {
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  std::uniform_int_distribution<int> kind(0, 4);
  std::bernoulli_distribution present(0.4);
  std::vector<Entry> entries;
  for (std::int64_t i = 0; i < rows; ++i)
    for (std::int64_t j = 0; j < cols; ++j)
      if (present(rng) || j == i % cols) entries.push_back({i, j, value(rng)});
  // Equality rows and fixed columns only while they stay fewer than the
  // columns, so that E has full row rank.
  std::int64_t equalities = 0;
  // Columns are never free, so that K stays well conditioned for an LP too.
  const auto bounds = [&](std::vector<double>& lower, std::vector<double>& upper, bool column) {
    // `b` exceeds `a` by at least 1, so every ranged bound has width at least 1.
    const double a = value(rng), b = a + 1.0 + std::fabs(value(rng));
    int k = kind(rng);
    // The counter is shared by columns and rows; with `cols` = 2 the first equality pick is kept
    // (count 1) and the second becomes ranged (count 2), so at most `cols` - 1 equalities or fixed
    // columns appear.
    if (k == 0 && ++equalities >= cols) k = 3;
    if (k == 4 && column) k = 2;
    switch (k) {
      case 0: lower.push_back(a), upper.push_back(a); break;
      case 1: lower.push_back(-kInf), upper.push_back(b); break;
      case 2: lower.push_back(a), upper.push_back(kInf); break;
      case 3: lower.push_back(a), upper.push_back(b); break;
      default: lower.push_back(-kInf), upper.push_back(kInf); break;
    }
  };
  std::vector<double> c, col_lower, col_upper, row_lower, row_upper;
  for (std::int64_t j = 0; j < cols; ++j) {
    c.push_back(value(rng));
    bounds(col_lower, col_upper, true);
  }
  for (std::int64_t i = 0; i < rows; ++i) bounds(row_lower, row_upper, false);
  Model model = testing::tiny_model(rows, cols, entries, c, col_lower, col_upper, row_lower,
                                    row_upper);
  if (quadratic) {
    std::vector<Entry> q;
    for (std::int64_t j = 0; j < cols; ++j) {
      // Each row of `Q` gets at most two off-diagonal entries below 2 in size, so `d_j` >= 4.5
      // exceeds their sum of under 4.
      model.d[j] = 4.5 + std::fabs(value(rng));  // diagonally dominant: convex
      if (j + 1 < cols && present(rng)) {
        const double v = value(rng);
        q.push_back({j, j + 1, v});
        q.push_back({j + 1, j, v});
      }
    }
    model.Q = Sparse::build(cols, cols, q);
  }
  return model;
}

BarrierIterate random_iterate(std::mt19937& rng, const BarrierForm& form) {
  // `z` and `s` are drawn from [0.1, 10] to keep them positive, as the barrier iterate requires;
  // `x` and `y` are unrestricted.
  std::uniform_real_distribution<double> value(-1.0, 1.0), positive(0.1, 10.0);
  BarrierIterate it;
  it.x = Eigen::VectorXd::NullaryExpr(form.n, [&] { return value(rng); });
  it.y = Eigen::VectorXd::NullaryExpr(form.mE(), [&] { return value(rng); });
  it.z = Eigen::VectorXd::NullaryExpr(form.mG(), [&] { return positive(rng); });
  it.s = Eigen::VectorXd::NullaryExpr(form.mG(), [&] { return positive(rng); });
  return it;
}

// Returns 0 for an empty vector, since `mE` or `mG` may be 0 and `maxCoeff` has no value then.
double max_abs(const Eigen::VectorXd& v) { return v.size() == 0 ? 0.0 : v.cwiseAbs().maxCoeff(); }

TEST(BarrierNewton, MatrixIsTheRegularisedAugmentedSystem) {
  std::mt19937 rng(11);
  const Model model = random_model(rng, 6, 5, true);
  const BarrierForm form = build_barrier_form(model);
  ASSERT_EQ(form.refusal, "");
  const BarrierIterate it = random_iterate(rng, form);
  NewtonSystem system(form);
  system.assemble_and_factorize(it.z, it.s);

  const int n = form.n, mE = form.mE();
  const Eigen::MatrixXd G(form.G);
  const Eigen::MatrixXd K11 =
      Eigen::MatrixXd(form.H) + G.transpose() * it.z.cwiseQuotient(it.s).asDiagonal() * G;
  // `delta` is 1e-12 times the larger of 1 and the largest absolute diagonal entry of `K11`.
  const double delta = 1e-12 * std::max(1.0, K11.diagonal().cwiseAbs().maxCoeff());
  EXPECT_NEAR(system.delta(), delta, 1e-25);
  Eigen::MatrixXd expected(n + mE, n + mE);
  expected << K11 + delta * Eigen::MatrixXd::Identity(n, n), Eigen::MatrixXd(form.E).transpose(),
      Eigen::MatrixXd(form.E), -1e-12 * Eigen::MatrixXd::Identity(mE, mE);
  const Eigen::MatrixXd K(system.matrix());
  EXPECT_LE((K - expected).cwiseAbs().maxCoeff(), 1e-13 * (1.0 + K11.cwiseAbs().maxCoeff()));

  // A second assembly with other duals refills the same pattern.
  const BarrierIterate other = random_iterate(rng, form);
  // Refilling from other duals keeps the nonzero count, so the sparse pattern from the first
  // assembly is reused.
  const auto pattern = system.matrix().nonZeros();
  system.assemble_and_factorize(other.z, other.s);
  EXPECT_EQ(system.matrix().nonZeros(), pattern);
}

TEST(BarrierNewton, DirectionsSatisfyTheNewtonEquations) {
  std::mt19937 rng(2024);
  int checked = 0;
  // Forty trials alternate LP and QP and vary rows over 3..7 and columns over 2..8; with two
  // targets each, that is the 80 checks counted at the end.
  for (int trial = 0; trial < 40; ++trial) {
    const bool quadratic = trial % 2 == 1;
    const Model model = random_model(rng, 3 + trial % 5, 2 + trial % 7, quadratic);
    const BarrierForm form = build_barrier_form(model);
    ASSERT_EQ(form.refusal, "");
    const BarrierIterate it = random_iterate(rng, form);
    BarrierResiduals r;
    barrier_residuals(form, it, r);
    NewtonSystem system(form);
    system.assemble_and_factorize(it.z, it.s);
    // Predictor target z s, then a corrector-like target.
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    const Eigen::VectorXd targets[] = {
        it.z.cwiseProduct(it.s),
        Eigen::VectorXd::NullaryExpr(form.mG(), [&] { return value(rng); })};
    for (const Eigen::VectorXd& rc : targets) {
      NewtonStep d;
      system.direction(it, r, rc, d);
      ASSERT_EQ(d.dx.size(), form.n);
      ASSERT_EQ(d.dy.size(), form.mE());
      ASSERT_EQ(d.ds.size(), form.mG());
      ASSERT_EQ(d.dz.size(), form.mG());
      // The solve itself passed the residual test on K.
      Eigen::VectorXd v(form.n + form.mE()), b(form.n + form.mE());
      v << d.dx, d.dy;
      // The right-hand side after `ds` and `dz` are eliminated: `-r_d + G^T ((rc - z∘r_G) / s)`
      // over `-r_E`.
      b << -r.r_d + form.G.transpose() *
                        (rc - it.z.cwiseProduct(r.r_G)).cwiseQuotient(it.s),
          -r.r_E;
      EXPECT_LE(max_abs(system.matrix() * v - b), (max_abs(b) + 1.0) * 1e-6);
      // The unregularised Newton equations, up to the regularisation's size.
      const double scale = 1.0 + max_abs(v) + max_abs(b);
      const double tol = 1e-8 * scale;
      EXPECT_LE(max_abs(form.H * d.dx + form.E.transpose() * d.dy + form.G.transpose() * d.dz +
                        r.r_d),
                tol)
          << trial;
      EXPECT_LE(max_abs(form.E * d.dx + r.r_E), tol) << trial;
      EXPECT_LE(max_abs(form.G * d.dx + d.ds + r.r_G), tol) << trial;
      EXPECT_LE(max_abs(it.z.cwiseProduct(d.ds) + it.s.cwiseProduct(d.dz) + rc), tol) << trial;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 80);
}

// min x0 + 2 x1 subject to x0 + x1 = 1 and x0 + (1 + eps) x1 = rhs, free
// columns; from x = (0.3, 0.7) and y = 0.
struct NearlyDependent {
  BarrierForm form;
  // `z` and `s` are empty because both columns are free and both rows are equalities, so `mG` = 0.
  BarrierIterate it{Eigen::Vector2d(0.3, 0.7), Eigen::Vector2d(0, 0), Eigen::VectorXd(),
                    Eigen::VectorXd()};
  BarrierResiduals r;
  NearlyDependent(double eps, double rhs) {
    form = build_barrier_form(testing::tiny_model(2, 2,
                                                  {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1 + eps}},
                                                  {1, 2}, {-kInf, -kInf}, {kInf, kInf},
                                                  {1, rhs}, {1, rhs}));
    barrier_residuals(form, it, r);
  }
};

TEST(BarrierNewton, RefinementRescuesOrRefusesAnIllConditionedSolve) {
  struct Case {
    const char* label;
    double eps, rhs;
    std::int64_t refinements;
    const char* error;  // "" when the direction is returned
  };
  // With `rhs` = 1 the rows are consistent for every `eps`; with `rhs` = 2 and `eps` = 1e-12 they
  // contradict each other, so even after one refinement the residual stays above the limit.
  const Case cases[] = {
      {"well separated rows: no refinement", 1e-2, 1, 0, ""},
      {"rows 1e-10 apart: refined, then within 1e-6", 1e-10, 1, 1, ""},
      {"rows 1e-12 apart, inconsistent: still too large", 1e-12, 2, 1,
       "Barrier Newton solve residual too large"},
  };
  for (const Case& c : cases) {
    NearlyDependent p(c.eps, c.rhs);
    NewtonSystem system(p.form);
    system.assemble_and_factorize(p.it.z, p.it.s);
    NewtonStep d;
    // A non-empty error string marks a case expected to throw.
    if (*c.error) {
      testing::expect_error([&] { system.direction(p.it, p.r, Eigen::VectorXd(), d); }, c.error,
                            c.label);
    } else {
      system.direction(p.it, p.r, Eigen::VectorXd(), d);
      EXPECT_TRUE(d.dx.allFinite()) << c.label;
    }
    EXPECT_EQ(system.refinements(), c.refinements) << c.label;
  }
}

TEST(BarrierNewton, GpuPathSolvesThroughCudaLinearSolve) {
  // This build has no GPU: the solve raises the GPU entry point's error.
  NearlyDependent p(1e-2, 1.0);
  auto gpu = std::make_unique<NewtonGpu>();
  gpu->start = SolveClock::now();
  // The system takes the GPU state; assembly still succeeds, and only `direction` reaches the GPU
  // entry point.
  NewtonSystem system(p.form, false, std::move(gpu));
  system.assemble_and_factorize(p.it.z, p.it.s);
  NewtonStep d;
  testing::expect_error([&] { system.direction(p.it, p.r, Eigen::VectorXd(), d); },
                        "GPU Newton solve requires CUDA");
}

TEST(BarrierNewton, WithoutInequalitiesTheSystemIsHAndE) {
  // min x0^2 + x1^2 subject to x0 + x1 = 1, both columns free: mG = 0.
  Model model = testing::tiny_model(1, 2, {{0, 0, 1}, {0, 1, 1}}, {0, 0}, {-kInf, -kInf},
                                    {kInf, kInf}, {1}, {1});
  model.d = {2, 2};
  const BarrierForm form = build_barrier_form(model);
  ASSERT_EQ(form.mG(), 0);
  BarrierIterate it{Eigen::Vector2d(0, 0), Eigen::VectorXd::Zero(1), Eigen::VectorXd(),
                    Eigen::VectorXd()};
  BarrierResiduals r;
  barrier_residuals(form, it, r);
  NewtonSystem system(form);
  system.assemble_and_factorize(it.z, it.s);
  // `H` is `2I` and there is no `G`, so `delta` = 1e-12 x max(1, 2).
  EXPECT_EQ(system.delta(), 2e-12);
  NewtonStep d;
  system.direction(it, r, Eigen::VectorXd(), d);
  EXPECT_EQ(d.ds.size(), 0);
  EXPECT_EQ(d.dz.size(), 0);
  // From `x` = 0 and `y` = 0, `r_d` = 0 and `r_E` = -1, so `2 dx + dy` = 0 with `dx0 + dx1` = 1
  // gives `dx` = (0.5, 0.5) and `dy` = -1.
  EXPECT_NEAR(d.dx[0], 0.5, 1e-11);
  EXPECT_NEAR(d.dx[1], 0.5, 1e-11);
  EXPECT_NEAR(d.dy[0], -1.0, 1e-11);
  EXPECT_EQ(system.refinements(), 0);
}

}  // namespace
}  // namespace movarek
