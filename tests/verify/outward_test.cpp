#include "verify/outward.hpp"

#include "support/test_support.hpp"
#include "verify/test_models.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::make_model;

TEST(Outward, StepsAreOneExtendedUnit) {
  const Ext one = 1.0L;
  EXPECT_EQ(up(one) - one, std::ldexp(1.0L, -63));
  EXPECT_EQ(one - down(one), std::ldexp(1.0L, -64));
  EXPECT_LT(down(0.0L), 0.0L);
  EXPECT_GT(up(0.0L), 0.0L);
}

TEST(Outward, StepsAgreeWithTheLibrary) {
  const Ext inf = std::numeric_limits<Ext>::infinity();
  const Ext values[] = {1.0L, 2.0L, 0.75L, 3.0L, 1e300L, 1e-300L, 1e4000L,
                        std::numeric_limits<Ext>::max(), std::numeric_limits<Ext>::min(),
                        std::numeric_limits<Ext>::denorm_min(), 0.0L, inf,
                        std::nextafter(2.0L, 0.0L), std::nextafter(1.0L, 2.0L)};
  for (Ext v : values) {
    for (Ext s : {v, -v}) {
      EXPECT_EQ(up(s), std::nextafter(s, inf)) << static_cast<double>(s);
      EXPECT_EQ(down(s), std::nextafter(s, -inf)) << static_cast<double>(s);
    }
  }
  EXPECT_TRUE(std::isnan(up(std::numeric_limits<Ext>::quiet_NaN())));
}

TEST(Outward, StepsAgreeWithTheLibraryAtEveryExponent) {
  // At a power of two, just above it and just below the next one, on both
  // signs: the arithmetic step, the significand step across a power of two
  // and the library's subnormal and overflow cases all meet here.
  const Ext inf = std::numeric_limits<Ext>::infinity();
  const Ext significands[] = {1.0L, std::nextafter(1.0L, 2.0L), std::nextafter(2.0L, 0.0L), 1.5L};
  const int lowest = std::numeric_limits<Ext>::min_exponent - 66;  // below the subnormals
  for (int e = lowest; e <= std::numeric_limits<Ext>::max_exponent; ++e) {
    for (Ext m : significands) {
      for (Ext s : {std::ldexp(m, e), -std::ldexp(m, e)}) {
        ASSERT_EQ(up(s), std::nextafter(s, inf)) << e;
        ASSERT_EQ(down(s), std::nextafter(s, -inf)) << e;
      }
    }
  }
}

TEST(Outward, ProductStepsAgreeWithTheLibrary) {
  const Ext inf = std::numeric_limits<Ext>::infinity();
  const double factors[] = {std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(),
                            0.1,
                            1.0,
                            std::nextafter(1.0, 2.0),
                            std::nextafter(2.0, 0.0),
                            3.0,
                            1e300,
                            std::numeric_limits<double>::max()};
  for (double a : factors) {
    for (double b : factors) {
      for (double sign : {1.0, -1.0}) {
        const Ext p = static_cast<Ext>(sign * a) * b;
        EXPECT_EQ(down_product(p), std::nextafter(p, -inf)) << a << " " << b;
        EXPECT_EQ(up_product(p), std::nextafter(p, inf)) << a << " " << b;
      }
    }
  }
}

TEST(Outward, FarkasRowAndColumnTerms) {
  // x <= -1 with x in [0, 1]: row term +1, column term min over [0, 1] of u = 0.
  const Model model = make_model({0.0}, {0.0}, {1.0}, {-kInf}, {-1.0}, {{0, 0, 1.0}});
  const Sparse At = model.A.transpose();
  EXPECT_EQ(outward_dual_bound(model, At, {1.0}, true, nullptr), std::nextafter(1.0, 0.0));
  // The objective is ignored in Farkas mode, not in dual mode.
  Model priced = model;
  priced.c = {5.0};
  EXPECT_EQ(outward_dual_bound(priced, At, {1.0}, true, nullptr), std::nextafter(1.0, 0.0));
  EXPECT_EQ(outward_dual_bound(priced, At, {0.0}, false, nullptr),
            std::nextafter(0.0, -1.0));  // min of 5u over [0, 1] is 0
}

TEST(Outward, UnboundedTermsGiveMinusInfinity) {
  struct Case {
    Model model;
    std::vector<double> y;
    const char* label;
  };
  const Case cases[] = {
      {make_model({0.0}, {0.0}, {1.0}, {1.0}, {kInf}, {{0, 0, 1.0}}), {1.0}, "infinite active row bound"},
      {make_model({-1.0}, {0.0}, {kInf}, {}, {}, {}), {}, "negative cost on an open upper bound"},
      {make_model({1.0}, {-kInf}, {0.0}, {}, {}, {}), {}, "positive cost on an open lower bound"},
      {make_model({1e308}, {1e308}, {1e308}, {}, {}, {}), {}, "overflow on conversion"},
  };
  for (const auto& c : cases) {
    const Sparse At = c.model.A.transpose();
    EXPECT_EQ(outward_dual_bound(c.model, At, c.y, false, nullptr), -kInf) << c.label;
  }
}

TEST(Outward, QuadraticTermRoundsDown) {
  // 1/2 * 2 * x^2 at x = 3 is subtracted rounded up: the bound falls below -9.
  Model model = make_model({0.0}, {-kInf}, {kInf}, {}, {}, {});
  model.d = {2.0};
  const Sparse At = model.A.transpose();
  const std::vector<double> x{3.0};
  // The enclosure of the reduced cost 2 * 3 = 6 does not contain zero on a
  // free column, so no bound; a fixed column keeps one.
  EXPECT_EQ(outward_dual_bound(model, At, {}, false, &x), -kInf);
  model.col_lower = {3.0};
  model.col_upper = {3.0};
  const double bound = outward_dual_bound(model, At, {}, false, &x);
  EXPECT_LT(bound, 9.0);  // -9 + min over {3} of 6u = 9
  EXPECT_GT(bound, 9.0 - 1e-12);
}

}  // namespace
}  // namespace movarek
