/*
 * Tests proven_row_violation, which turns an infeasibility ray and its verified margin into a row
 * violation the ray proves, on a small boxed model whose smallest scaled violation is known to be
 * 0.25. The first test takes the margin from Verifier::infeasibility_bound, so the two must agree
 * on scaling; the second lists inputs for which nothing is proven and the result must be exactly
 * zero.
 */
#include "verify/ray_violation.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "movarek/verify.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::kInf;

// x0 + x1 >= 3 and x0 - x1 <= 5 over x in [0, 1]: every point misses the
// first row by at least 1, which over 1 + 3 is a scaled violation of 0.25.
Model short_row() {
  testing::ModelBuilder b;
  b.column(0, 0, 1);
  b.column(0, 0, 1);
  b.row({{0, 1}, {1, 1}}, 3, kInf);
  b.row({{0, 1}, {1, -1}}, -kInf, 5);
  return b.build();
}

// The proven value may not exceed the true 0.25 and must come within 1e-12 of it for every weight,
// so scaling the ray must not change the result.
TEST(RayViolation, MarginOverTheRaysBoundScale) {
  const Model model = short_row();
  const Verifier verifier(model);
  for (const double weight : {1.0, 2.0, 0.001}) {
    const std::vector<double> ray{-weight, 0.0};
    const double margin = verifier.infeasibility_bound(ray);
    ASSERT_GT(margin, 0.0);
    const double proven = proven_row_violation(model, ray, margin);
    EXPECT_LE(proven, 0.25) << weight;
    EXPECT_NEAR(proven, 0.25, 1e-12) << weight;
  }
}

TEST(RayViolation, NothingProvenIsZero) {
  const Model model = short_row();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* label;
    std::vector<double> ray;
    double margin;
  };
  // A positive entry on the first row would rest on its infinite upper bound, so that ray proves
  // nothing.
  const Case cases[] = {
      {"margin not positive", {-1, 0}, 0.0},
      {"margin -inf", {-1, 0}, -kInf},
      {"margin +inf", {-1, 0}, kInf},
      {"margin NaN", {-1, 0}, nan},
      {"wrong length", {-1}, 1.0},
      {"zero ray", {0, 0}, 1.0},
      {"ray on an infinite bound", {1, 0}, 1.0},
      {"entry NaN", {-1, nan}, 1.0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(proven_row_violation(model, c.ray, c.margin), 0.0) << c.label;
}

}  // namespace
}  // namespace movarek
