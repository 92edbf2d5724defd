#include "movarek/presolve.hpp"

#include <cmath>
#include <random>
#include <sstream>

#include "movarek/formats.hpp"
#include "movarek/solver.hpp"
#include "solver/decimal_lps.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::ModelBuilder;

Options presolve_only() {
  Options o;
  o.scaling_passes = 0;
  return o;
}

TEST(Presolve, WithoutPresolveEverythingIsKeptButScaled) {
  ModelBuilder b;
  b.column(1, 3, 3);
  b.column(0, -kInf, kInf);
  b.row({{0, 4}, {1, 2}}, 1, 5);
  b.row({{1, 1}}, -kInf, kInf);
  const Model m = b.build();
  Options o;
  o.presolve = false;
  const Prepared p = prepare(m, o);
  EXPECT_EQ(p.status, "");
  EXPECT_EQ(p.column_map, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(p.row_map, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(p.lower_row_map, p.row_map);
  EXPECT_EQ(p.upper_row_map, p.row_map);
  EXPECT_EQ(p.fixed_values, (std::vector<double>{0, 0}));
  EXPECT_NE(p.row_scale[0], 1.0);  // scaling still applies
  // Bounds in input units are unchanged.
  EXPECT_DOUBLE_EQ(p.model.row_lower[0] / p.row_scale[0], 1.0);
  EXPECT_DOUBLE_EQ(p.model.col_lower[0] * p.column_scale[0], 3.0);
}

TEST(Presolve, IsolatedAndFixedColumns) {
  struct Case {
    double c, d, lo, hi;
    bool removed;
    double value;
  };
  const Case cases[] = {
      {0, 0, -kInf, kInf, true, 0},  {0, 0, 2, 5, true, 2},     {0, 0, -kInf, -5, true, -5},
      {-1, 0, 0, kInf, false, 0},    {-1, 0, 0, 4, true, 4},    {1, 0, -3, 4, true, -3},
      {-4, 2, -kInf, kInf, true, 2}, {-4, 2, 3, kInf, true, 3},
  };
  for (const auto& c : cases) {
    ModelBuilder b;
    b.column(c.c, c.lo, c.hi, c.d);
    b.column(1, 0, 1);
    b.row({{1, 1}}, -kInf, 0.5);
    const Prepared p = prepare(b.build(), presolve_only());
    ASSERT_EQ(p.status, "");
    EXPECT_EQ(p.column_map.size(), c.removed ? 1u : 2u) << c.c << " " << c.lo << " " << c.hi;
    if (c.removed) {
      EXPECT_EQ(p.fixed_values[0], c.value);
      EXPECT_EQ(p.model.offset, 0.5 * c.d * c.value * c.value + c.value * c.c);
    }
  }
}

TEST(Presolve, FixedUsedColumnMovesIntoOffsetAndRowBounds) {
  ModelBuilder b;
  b.column(2, 3, 3, 1);  // used, fixed at 3: offset 0.5*1*9 + 3*2 = 10.5
  b.column(1, 0, 10, 1);
  b.row({{0, 1}, {1, 1}}, 4, 8);
  b.quad(0, 1, 0.5);  // moves 0.5 * 3 onto c of column 1
  const Prepared p = prepare(b.build(), presolve_only());
  ASSERT_EQ(p.status, "");
  EXPECT_EQ(p.column_map, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(p.fixed_values[0], 3);
  EXPECT_EQ(p.model.offset, 10.5);
  EXPECT_EQ(p.model.c, (std::vector<double>{2.5}));
  EXPECT_EQ(p.model.row_lower, (std::vector<double>{1}));
  EXPECT_EQ(p.model.row_upper, (std::vector<double>{5}));
  EXPECT_TRUE(p.model.Q.values.empty());
}

TEST(Presolve, Verdicts) {
  struct Case {
    double lo, hi;
    const char* status;
    const char* message;
    std::size_t rows_kept;
  };
  // Row 2 * x0 with x0 fixed at 1. The tolerance (1e-6) is measured as the
  // verifier measures a row: 2 misses the bound 2.00001 by 1e-5, over
  // 1 + 2.00001 that is 3.3e-6; 2.0000001 it misses by 3.3e-8, a row the
  // verifier passes at the restored point, so it is dropped.
  const Case cases[] = {
      {0, 1, "INFEASIBLE", "Empty row after fixed-variable substitution: r0", 0},
      {0, 3, "", "", 0},
      {2.00001, 3, "INFEASIBLE", "Empty row after fixed-variable substitution: r0", 0},
      {2.0000001, 3, "", "", 0},
      {1, 1.9999999, "", "", 0},
  };
  for (const auto& c : cases) {
    ModelBuilder b;
    b.column(0, 1, 1);
    b.row({{0, 2}}, c.lo, c.hi);
    const Prepared p = prepare(b.build(), presolve_only());
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.message, c.message);
    EXPECT_TRUE(p.ray.empty());
    if (p.status.empty()) {
      EXPECT_EQ(p.row_map.size(), c.rows_kept);
    }
  }

  // Row x0 + x1 >= lo over x in [0, 1]: activity at most 2. Short by less
  // than the tolerance, the row stays for the engines as it is.
  const Case disjoint_cases[] = {
      {3, kInf, "INFEASIBLE", "Verified disjoint row activity bounds: r0", 0},
      {2.00001, kInf, "INFEASIBLE", "Verified disjoint row activity bounds: r0", 0},
      {2.000001, kInf, "", "", 1},
      {-kInf, -0.000001, "", "", 1},
  };
  for (const auto& c : disjoint_cases) {
    ModelBuilder disjoint;
    disjoint.column(1, 0, 1);
    disjoint.column(1, 0, 1);
    disjoint.row({{0, 1}, {1, 1}}, c.lo, c.hi);
    const Prepared p = prepare(disjoint.build(), presolve_only());
    EXPECT_EQ(p.status, c.status) << c.lo;
    EXPECT_EQ(p.message, c.message);
    if (p.status.empty()) {
      ASSERT_EQ(p.row_map.size(), c.rows_kept);
      EXPECT_EQ(p.model.row_lower[0], c.lo);
      EXPECT_EQ(p.model.row_upper[0], c.hi);
    }
  }
}

// Models as a user types them, with decimal data that doubles miss by
// round-off (3 * 0.1 is above 0.3): every road must solve them.
TEST(Presolve, RowsMissedByRoundOffAreSolved) {
  const char* const models[] = {
      // The empty row c1 after x2 is fixed misses 0.3 by 5.6e-17.
      "Minimize\n obj: x1 + x2\nSubject To\n c1: 3 x2 = 0.3\n c2: x1 + x2 >= 1\n"
      "Bounds\n x2 = 0.1\n x1 <= 10\nEnd\n",
      // The least activity of c1 (at x1 = 0.1) lies above its bound 0.3.
      "Minimize\n obj: x1 + x2\nSubject To\n c1: 3 x1 = 0.3\n c2: x1 + x2 >= 1\n"
      "Bounds\n 0.1 <= x1 <= 3\n x2 <= 10\nEnd\n",
  };
  for (const char* text : models) {
    std::istringstream input(text);
    const Model model = read_lp(input);
    for (const char* method : {"auto", "pdhg", "simplex", "barrier"}) {
      Options o;
      o.method = method;
      const Result r = solve(model, o);
      EXPECT_EQ(r.status, "OPTIMAL") << method << ": " << r.message << "\n" << text;
      EXPECT_NEAR(r.accuracy.objective, 1.0, 1e-5) << method;
    }
  }
}

// "INFEASIBLE" only for models infeasible beyond the tolerance, on random
// decimal LPs; bench/presolve_verdicts.cpp runs more of them.
TEST(Presolve, DecimalLpsAreInfeasibleOnlyBeyondTheTolerance) {
  std::mt19937_64 rng(26);
  int infeasible = 0, optimal = 0;
  for (int i = 0; i < 100; ++i) {
    const Model model = testing::random_decimal_lp(rng);
    Options o;
    o.method = "auto";
    const Result r = solve(model, o);
    optimal += r.status == "OPTIMAL";
    if (r.status != "INFEASIBLE") continue;
    ++infeasible;
    EXPECT_EQ(testing::check_infeasible(model, r, o.tol), testing::InfeasibleCheck::confirmed)
        << "model " << i << ": " << r.message;
  }
  // The sample holds models of both kinds.
  EXPECT_GT(infeasible, 5);
  EXPECT_GT(optimal, 60);
}

TEST(Presolve, ImpliedRowIsDroppedAndItsDualRestoredAsZero) {
  ModelBuilder b;
  b.column(1, 0, 1);
  b.column(1, -kInf, kInf);
  b.row({{0, 1}}, -10, 10);
  b.row({{1, 1}}, 0, 1);
  const Prepared p = prepare(b.build(), presolve_only());
  ASSERT_EQ(p.status, "");
  EXPECT_EQ(p.row_map, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(p.restore_y({-2.0}, 2), (std::vector<double>{0.0, -2.0}));
}

TEST(Presolve, IdenticalRows) {
  ModelBuilder b;
  b.column(1, -kInf, kInf);
  b.column(1, -kInf, kInf);
  b.row({{0, 1}, {1, 1}}, 0, 1);
  b.row({{0, 1}, {1, 1}}, 2, 3);
  const Prepared crossing = prepare(b.build(), presolve_only());
  EXPECT_EQ(crossing.status, "INFEASIBLE");
  EXPECT_EQ(crossing.message, "Disjoint bounds on identical constraint rows");
  // Over free columns the ray's reduced costs cancel only up to the outward
  // rounding, so it cannot be certified and is dropped.
  EXPECT_TRUE(crossing.ray.empty());

  // Bounds written as decimals that cross by round-off only (0.1 + 0.2 is
  // above 0.3 in doubles) prove nothing: the rows stay apart.
  ModelBuilder decimal;
  decimal.column(1, -kInf, kInf);
  decimal.column(1, -kInf, kInf);
  decimal.row({{0, 1}, {1, 1}}, 0, 0.3);
  decimal.row({{0, 1}, {1, 1}}, 0.1 + 0.2, 1);
  const Prepared apart = prepare(decimal.build(), presolve_only());
  ASSERT_EQ(apart.status, "");
  EXPECT_EQ(apart.row_map, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(apart.model.row_upper, (std::vector<double>{0.3, 1}));
  EXPECT_EQ(apart.model.row_lower, (std::vector<double>{0, 0.1 + 0.2}));

  ModelBuilder nested;
  nested.column(1, -kInf, kInf);
  nested.column(1, -kInf, kInf);
  nested.row({{0, 1}, {1, 1}}, 0, 5);
  nested.row({{0, 1}, {1, 1}}, 1, 3);
  const Prepared merged = prepare(nested.build(), presolve_only());
  ASSERT_EQ(merged.status, "");
  EXPECT_EQ(merged.row_map, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(merged.model.row_lower, (std::vector<double>{1}));
  EXPECT_EQ(merged.model.row_upper, (std::vector<double>{3}));
  EXPECT_EQ(merged.lower_row_map, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(merged.upper_row_map, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(merged.restore_y({2.0}, 2), (std::vector<double>{0.0, 2.0}));
  EXPECT_EQ(merged.restore_y({-1.0}, 2), (std::vector<double>{0.0, -1.0}));
}

TEST(Presolve, MergedRowSendsEachSignToItsBindingRow) {
  ModelBuilder b;
  b.column(1, -kInf, kInf);
  b.column(1, -kInf, kInf);
  b.row({{0, 1}, {1, 1}}, 1, 10);  // supplies the lower bound
  b.row({{0, 1}, {1, 1}}, 0, 4);   // supplies the upper bound
  const Prepared p = prepare(b.build(), presolve_only());
  ASSERT_EQ(p.status, "");
  EXPECT_EQ(p.lower_row_map, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(p.upper_row_map, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(p.restore_y({-3.0}, 2), (std::vector<double>{-3.0, 0.0}));
  EXPECT_EQ(p.restore_y({0.5}, 2), (std::vector<double>{0.0, 0.5}));
}

TEST(Presolve, StopsBeforeWork) {
  ModelBuilder b;
  b.column(1, 0, 1);
  const Model m = b.build();
  Options o;
  o.time_limit = 0;
  Prepared p = prepare(m, o);
  EXPECT_EQ(p.status, "TIME_LIMIT");
  EXPECT_EQ(p.message, "Stopped during presolve/scaling before iteration work");
  EXPECT_EQ(p.model.name, "model");
  EXPECT_TRUE(p.model.c.empty());

  o.time_limit = 60;
  o.cancel_token = std::make_shared<std::atomic<bool>>(true);
  p = prepare(m, o);
  EXPECT_EQ(p.status, "INTERRUPTED");
}

// The restored point reproduces the input objective through objective_scale.
TEST(Presolve, RestoredObjectiveMatchesThroughTheScales) {
  ModelBuilder b;
  b.column(3, 0, 5, 2);
  b.column(-8, -1, 4);
  b.column(1, 2, 2);
  b.row({{0, 100}, {1, 0.01}, {2, 1}}, 1, 50);
  b.row({{1, 3}, {2, -7}}, -kInf, 9);
  b.quad(0, 1, 0.5);
  b.quad(1, 1, 4);
  const Model m = b.build();
  const Prepared p = prepare(m, Options());
  ASSERT_EQ(p.status, "");
  const std::vector<double> x_prepared{0.3, -0.2};
  const std::vector<double> x = p.restore_x(x_prepared);
  auto objective = [](const Model& model, const std::vector<double>& v) {
    const std::vector<double> qv = model.Q.values.empty() ? std::vector<double>(v.size(), 0.0)
                                                          : model.Q.multiply(v);
    double f = model.offset;
    for (std::size_t j = 0; j < v.size(); ++j)
      f += model.c[j] * v[j] + 0.5 * model.d[j] * v[j] * v[j] + 0.5 * v[j] * qv[j];
    return f;
  };
  const double expected = objective(m, x);
  EXPECT_NEAR(expected, p.objective_scale * objective(p.model, x_prepared),
              1e-13 * std::fabs(expected));
}

}  // namespace
}  // namespace movarek
