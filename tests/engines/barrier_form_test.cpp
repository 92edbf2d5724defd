#include "engines/barrier_form.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/tiny_models.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::tiny_model;

// One row over the first `length` of `cols` columns, with the given bounds.
Model one_row(std::int64_t cols, std::int64_t length, double lower, double upper) {
  std::vector<Entry> entries;
  for (std::int64_t j = 0; j < length; ++j) entries.push_back({0, j, 1.0});
  const auto n = static_cast<std::size_t>(cols);
  return tiny_model(1, cols, entries, std::vector<double>(n, 1.0), std::vector<double>(n, 0.0),
                    std::vector<double>(n, kInf), {lower}, {upper});
}

// `rows` rows of two entries each over `cols` columns (rows <= cols / 2),
// `equalities` of them equalities, all columns free.
Model pairs(std::int64_t rows, std::int64_t cols, std::int64_t equalities) {
  std::vector<Entry> entries;
  std::vector<double> lower, upper;
  for (std::int64_t i = 0; i < rows; ++i) {
    entries.push_back({i, 2 * i, 1.0});
    entries.push_back({i, 2 * i + 1, 1.0});
    lower.push_back(i < equalities ? 1.0 : -kInf);
    upper.push_back(1.0);
  }
  const auto n = static_cast<std::size_t>(cols);
  return tiny_model(rows, cols, entries, std::vector<double>(n, 0.0),
                    std::vector<double>(n, -kInf), std::vector<double>(n, kInf), lower, upper);
}

// `rows` one-entry rows x_(i mod 2) <= i over two columns.
Model many_rows(std::int64_t rows) {
  std::vector<Entry> entries;
  std::vector<double> upper;
  for (std::int64_t i = 0; i < rows; ++i) {
    entries.push_back({i, i % 2, 1.0});
    upper.push_back(static_cast<double>(i));
  }
  return tiny_model(rows, 2, entries, {1, 1}, {0, 0}, {kInf, kInf},
                    std::vector<double>(static_cast<std::size_t>(rows), -kInf), upper);
}

TEST(BarrierForm, GuardsAtTheirBoundaries) {
  struct Case {
    const char* label;
    Model model;
    const char* refusal;  // "" when the form is built
  };
  const Case cases[] = {
      {"3162 columns in one row", one_row(3162, 3162, -kInf, 1), ""},
      {"3163 columns in one row", one_row(3163, 3163, -kInf, 1), kBarrierFillGuard},
      {"ranged row of 2236 (2 k^2 = 9999392)", one_row(2236, 2236, -1, 1), ""},
      {"ranged row of 2237 (2 k^2 = 10008338)", one_row(2237, 2237, -1, 1), kBarrierFillGuard},
      {"equality rows add no fill", one_row(3163, 3163, 1, 1), ""},
      {"16384 columns", pairs(1, 16384, 0), ""},
      {"16385 columns", pairs(1, 16385, 0), kBarrierDimensionGuard},
      {"16384 rows", many_rows(16384), ""},
      {"16385 rows", many_rows(16385), kBarrierDimensionGuard},
      {"n + mE = 16384", pairs(1, 16383, 1), ""},
      {"n + mE = 16385", pairs(1, 16384, 1), kBarrierFillGuard},
  };
  for (const Case& c : cases) {
    const BarrierForm form = build_barrier_form(c.model);
    EXPECT_EQ(form.refusal, c.refusal) << c.label;
  }
  EXPECT_EQ(build_barrier_form(one_row(3162, 3162, -kInf, 1)).fill_estimate, 3162.0L * 3162.0L);
  EXPECT_EQ(build_barrier_form(one_row(10, 10, -1, 1)).fill_estimate, 200.0L);
}

TEST(BarrierForm, RowsAndColumnsInTheirOrder) {
  // Rows: r0 equality, r1 <=, r2 >=, r3 ranged, r4 free.
  // Columns: x0 in [0, 4], x1 fixed at 2, x2 free, x3 in [-1, inf), x4 in (-inf, 3].
  const Model model = tiny_model(
      5, 5,
      {{0, 0, 1}, {0, 1, 2}, {1, 1, 3}, {1, 2, 4}, {2, 2, 5}, {3, 3, 6}, {3, 4, 7}, {4, 0, 8}},
      {1, 2, 3, 4, 5}, {0, 2, -kInf, -1, -kInf}, {4, 2, kInf, kInf, 3}, {10, -kInf, 5, -2, -kInf},
      {10, 11, kInf, 2, kInf});
  const BarrierForm form = build_barrier_form(model);
  ASSERT_EQ(form.refusal, "");
  ASSERT_EQ(form.n, 5);
  ASSERT_EQ(form.mE(), 2);
  ASSERT_EQ(form.mG(), 8);

  Eigen::MatrixXd expected_E(2, 5);
  expected_E << 1, 2, 0, 0, 0,  // r0
      0, 1, 0, 0, 0;            // x1 fixed
  EXPECT_EQ(Eigen::MatrixXd(form.E), expected_E);
  EXPECT_EQ(form.e, Eigen::Vector2d(10, 2));

  Eigen::MatrixXd expected_G(8, 5);
  expected_G << 0, 3, 4, 0, 0,  // r1 upper
      0, 0, -5, 0, 0,           // r2 lower
      0, 0, 0, 6, 7,            // r3 upper
      0, 0, 0, -6, -7,          // r3 lower
      1, 0, 0, 0, 0,            // x0 <= 4
      -1, 0, 0, 0, 0,           // -x0 <= 0
      0, 0, 0, -1, 0,           // -x3 <= 1
      0, 0, 0, 0, 1;            // x4 <= 3
  EXPECT_EQ(Eigen::MatrixXd(form.G), expected_G);
  Eigen::VectorXd expected_g(8);
  expected_g << 11, -5, 2, 2, 4, 0, 1, 3;
  EXPECT_EQ(form.g, expected_g);

  const auto maps = [](const std::vector<RowMapEntry>& rows) {
    std::vector<std::pair<int, double>> out;
    for (const RowMapEntry& r : rows) out.emplace_back(r.row, r.sign);
    return out;
  };
  EXPECT_EQ(maps(form.equality_rows), (std::vector<std::pair<int, double>>{{0, 1}, {-1, 0}}));
  EXPECT_EQ(maps(form.inequality_rows),
            (std::vector<std::pair<int, double>>{
                {1, 1}, {2, -1}, {3, 1}, {3, -1}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}));
  // Squared lengths of r1, r2 and r3 (twice); bound rows and r0 add nothing.
  EXPECT_EQ(form.fill_estimate, 4.0L + 1.0L + 4.0L + 4.0L);
  EXPECT_EQ(form.c, (Eigen::VectorXd(5) << 1, 2, 3, 4, 5).finished());
  // Every column has its diagonal in H, explicit zeros included.
  EXPECT_EQ(form.H.nonZeros(), 5);
  EXPECT_EQ(Eigen::MatrixXd(form.H), Eigen::MatrixXd::Zero(5, 5));
}

TEST(BarrierForm, HessianIsTheDiagonalPlusQ) {
  Model model = tiny_model(0, 3, {}, {0, 0, 0}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf}, {}, {});
  model.d = {1, 0, 0};
  model.Q = Sparse::build(3, 3, {{0, 0, 2}, {0, 2, -1}, {2, 0, -1}, {2, 2, 3}});
  const BarrierForm form = build_barrier_form(model);
  ASSERT_EQ(form.refusal, "");
  EXPECT_EQ(form.mE() + form.mG(), 0);
  Eigen::Matrix3d expected;
  expected << 3, 0, -1, 0, 0, 0, -1, 0, 3;
  EXPECT_EQ(Eigen::MatrixXd(form.H), expected);
  EXPECT_EQ(form.H.nonZeros(), 5);  // (1, 1) kept as an explicit zero
}

}  // namespace
}  // namespace movarek
