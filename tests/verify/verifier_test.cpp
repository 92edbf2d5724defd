#include "movarek/verify.hpp"

#include <cmath>

#include "support/test_support.hpp"
#include "verify/test_models.hpp"

namespace movarek {
namespace {

using testing::at_least_one;
using testing::kInf;
using testing::make_model;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double k2m46 = std::ldexp(1.0, -46);
const double k2m45 = std::ldexp(1.0, -45);

void expect_unmeasurable(const Accuracy& a, const std::string& label) {
  for (double v : {a.objective, a.primal_residual, a.dual_residual, a.relative_gap, a.kkt_error,
                   a.integrality, a.primal_absolute, a.dual_absolute, a.complementarity})
    EXPECT_EQ(v, kInf) << label;
  EXPECT_EQ(a.dual_bound, -kInf) << label;
  EXPECT_FALSE(a.finite) << label;
}

TEST(Verifier, BadCandidatesAreUnmeasurable) {
  const Model model = at_least_one();
  Verifier verifier(model);
  struct Case {
    std::vector<double> x, y;
    const char* label;
  };
  const Case cases[] = {
      {{}, {-1.0}, "x one short"},
      {{1.0}, {}, "y one short"},
      {{1.0}, {kNaN}, "NaN dual"},
      {{kInf}, {-1.0}, "infinite primal"},
  };
  for (const auto& c : cases) {
    expect_unmeasurable(verifier.evaluate(c.x, c.y, true), c.label);
    expect_unmeasurable(verifier.evaluate(c.x, c.y, false), c.label);
  }
  const Model steep = make_model({1.0}, {0.0}, {kInf}, {1.0}, {kInf}, {{0, 0, 10.0}});
  expect_unmeasurable(verify(steep, {1e308}, {-1.0}), "A x overflows");
  expect_unmeasurable(verify(steep, {1.0}, {-1e308}), "A'y overflows");
}

TEST(Verifier, EmptyModel) {
  const Model model = make_model({}, {}, {}, {}, {}, {});
  Verifier verifier(model);
  const Accuracy fast = verifier.evaluate({}, {}, false);
  EXPECT_EQ(fast.objective, 0.0);
  EXPECT_EQ(fast.primal_residual, 0.0);
  EXPECT_EQ(fast.dual_residual, 0.0);
  EXPECT_EQ(fast.relative_gap, k2m46 / (1.0 + k2m46));
  EXPECT_EQ(fast.kkt_error, fast.relative_gap);
  EXPECT_EQ(fast.dual_bound, -kInf);  // linear model, fast mode
  EXPECT_TRUE(fast.finite);
  const Accuracy full = verify(model, {}, {});
  EXPECT_EQ(full.dual_bound, -std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(full.kkt_error, fast.kkt_error);
}

TEST(Verifier, OneRowOptimalPoint) {
  const Accuracy a = verify(at_least_one(), {1.0}, {-1.0});
  EXPECT_EQ(a.primal_residual, 0.0);
  EXPECT_EQ(a.dual_residual, 0.0);
  EXPECT_EQ(a.complementarity, 0.0);
  EXPECT_EQ(a.objective, 1.0);
  EXPECT_EQ(a.relative_gap, k2m45 / (3.0 - k2m45));
  EXPECT_EQ(a.kkt_error, a.relative_gap);
  EXPECT_EQ(a.dual_bound, -kInf);  // the column enclosure straddles zero on [0, +inf)
  EXPECT_TRUE(a.finite);
}

TEST(Verifier, OneRowWrongSignDual) {
  const Accuracy a = verify(at_least_one(), {1.0}, {1.0});
  EXPECT_GE(a.dual_residual, 1.0);
  EXPECT_GE(a.dual_absolute, 1.0);
  EXPECT_GE(a.kkt_error, 1.0);
  EXPECT_EQ(a.dual_bound, -kInf);
  // Only complementarity enters the gap once the quick bound is lost.
  EXPECT_EQ(a.relative_gap, a.complementarity / 2.0);
}

TEST(Verifier, ViolationsAreScaled) {
  // Row 2 <= x0 + x1 <= 3 and columns in [0, 1]; x = (2, 2) exceeds the row
  // by 1 and the first column by 1.
  const Model model = make_model({0.0, 0.0}, {0.0, 0.0}, {1.0, 4.0}, {2.0}, {3.0},
                                  {{0, 0, 1.0}, {0, 1, 1.0}});
  const Accuracy a = verify(model, {2.0, 2.0}, {0.0});
  EXPECT_EQ(a.primal_absolute, 1.0);
  EXPECT_EQ(a.primal_residual, 1.0 / 3.0);  // row: 1 / (|hi| + 1) beats column: 1 / (|x| + 1)
}

TEST(Verifier, Integrality) {
  Model model = make_model({0.0, 0.0}, {0.0, 0.0}, {10.0, 10.0}, {}, {}, {});
  model.var_types[0] = VarType::integer;
  const Accuracy a = verify(model, {2.5, 3.25}, {});
  EXPECT_EQ(a.integrality, 0.5);  // the continuous column does not count
}

TEST(Verifier, FullModeCertifiesLinearBound) {
  // min x subject to x >= 1 with x in [0, 10]: every row and column allows a bound.
  const Model model = make_model({1.0}, {0.0}, {10.0}, {1.0}, {kInf}, {{0, 0, 1.0}});
  Verifier verifier(model);
  const Accuracy fast = verifier.evaluate({1.0}, {-1.0}, false);
  EXPECT_EQ(fast.dual_bound, -kInf);
  const Accuracy full = verifier.evaluate({1.0}, {-1.0}, true);
  EXPECT_LT(full.dual_bound, 1.0);
  EXPECT_GT(full.dual_bound, 1.0 - 1e-12);
  EXPECT_TRUE(full.finite);
}

TEST(Verifier, FreeColumnWithCostHasNoBound) {
  const Model model = make_model({1.0}, {-kInf}, {kInf}, {}, {}, {});
  EXPECT_EQ(verify(model, {0.0}, {}).dual_bound, -kInf);
}

TEST(Verifier, QuadraticBounds) {
  // min x^2 - 2x over [0, 10] with Q = [2]: optimum -1 at x = 1.
  Model model = make_model({-2.0}, {0.0}, {10.0}, {}, {}, {});
  model.Q = Sparse::build(1, 1, {{0, 0, 2.0}});
  Verifier verifier(model);
  const Accuracy fast = verifier.evaluate({1.0}, {}, false);
  EXPECT_EQ(fast.objective, -1.0);
  EXPECT_EQ(fast.dual_bound, -1.0 - 2.0 * k2m46);  // the quick bound
  const Accuracy full = verifier.evaluate({1.0}, {}, true);
  EXPECT_LT(full.dual_bound, -1.0);
  EXPECT_GT(full.dual_bound, -1.0 - 1e-12);
  EXPECT_LT(full.kkt_error, 1e-12);
}

TEST(Verifier, NegativeDiagonalWithoutQCertifiesNoBound) {
  // min -x^2/2 over [0, 1] is -1/2 at x = 1; a Lagrangian bound that treats
  // the term as convex would claim 0.
  Model model = make_model({0.0}, {0.0}, {1.0}, {}, {}, {});
  model.d = {-1.0};
  Verifier verifier(model);
  for (bool full : {false, true}) {
    const Accuracy a = verifier.evaluate({1.0}, {}, full);
    EXPECT_EQ(a.objective, -0.5);
    EXPECT_EQ(a.dual_bound, -kInf) << full;
    EXPECT_TRUE(a.finite) << full;
  }
  model.d = {1.0};  // convex: min x^2/2 is 0 at x = 0, and a bound is certified
  Verifier convex(model);
  EXPECT_TRUE(std::isfinite(convex.evaluate({0.0}, {}, true).dual_bound));
  EXPECT_TRUE(std::isfinite(convex.evaluate({0.0}, {}, false).dual_bound));
}

TEST(Verifier, FarkasMargin) {
  // x <= -1 with x in [0, 1] is infeasible; the ray [1] certifies it.
  const Model model = make_model({0.0}, {0.0}, {1.0}, {-kInf}, {-1.0}, {{0, 0, 1.0}});
  const Verifier verifier(model);
  EXPECT_EQ(verifier.infeasibility_bound({1.0}), std::nextafter(1.0, 0.0));
  EXPECT_EQ(verifier.infeasibility_bound({1.0, 0.0}), -kInf);
  EXPECT_EQ(verifier.infeasibility_bound({kNaN}), -kInf);
  EXPECT_EQ(verifier.infeasibility_bound({-1.0}), -kInf);  // wrong side: no finite lower bound
}

}  // namespace
}  // namespace movarek
