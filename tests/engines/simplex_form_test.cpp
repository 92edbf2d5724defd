// The simplex standard form: columns per bound kind, rows per row kind,
// right-hand-side normalisation, the row limit, the fingerprint and the map
// of a basic solution back to the model.
#include "engines/simplex_form.hpp"

#include <cmath>

#include "movarek/engines.hpp"
#include "solver/tiny_models.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;
using testing::kInf;
using testing::tiny_model;

// The dense entry (row, column) of the form's matrix.
double coefficient(const StandardForm& f, std::int64_t row, std::int64_t column) {
  for (std::int64_t e = f.At.row_ptr[column]; e < f.At.row_ptr[column + 1]; ++e)
    if (f.At.col_idx[e] == row) return f.At.values[e];
  return 0.0;
}

// Every form as built starts from the identity basis with b = basic values >= 0.
void expect_identity_start(const StandardForm& f) {
  ASSERT_EQ(f.basis.size(), f.b.size());
  for (std::size_t i = 0; i < f.basis.size(); ++i) {
    const std::int32_t k = f.basis[i];
    ASSERT_EQ(f.At.row_ptr[k + 1] - f.At.row_ptr[k], 1) << "column " << k;
    EXPECT_EQ(f.At.col_idx[f.At.row_ptr[k]], static_cast<std::int64_t>(i));
    EXPECT_EQ(f.At.values[f.At.row_ptr[k]], 1.0);
    EXPECT_GE(f.b[i], 0.0);
  }
}

TEST(StandardForm, EmptyModelGivesAnEmptyForm) {
  const StandardForm f = build_standard_form(tiny_model(0, 0, {}, {}, {}, {}, {}, {}));
  EXPECT_EQ(f.At.rows, 0);
  EXPECT_EQ(f.At.cols, 0);
  EXPECT_TRUE(f.b.empty());
  EXPECT_TRUE(f.c.empty());
  // FNV-1a of 24 zero bytes: both dimensions and the single row offset.
  EXPECT_EQ(standard_form_fingerprint(f), "81d23fd7003c2305");
}

TEST(StandardForm, ColumnsFollowTheirBounds) {
  // x0 in [2, 5], x1 in (-inf, 4], x2 free; one row x0 + x1 + x2 <= 10.
  const Model m = tiny_model(1, 3, {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}}, {1, 2, 3}, {2, -kInf, -kInf},
                             {5, 4, kInf}, {-kInf}, {10});
  const StandardForm f = build_standard_form(m);
  // Structural columns 0 (x0), 1 (x1, sign -1), 2 and 3 (x2 split); slacks 4, 5.
  EXPECT_EQ(f.c, (std::vector<double>{1, -2, 3, -3, 0, 0}));
  EXPECT_EQ(f.sign, (std::vector<double>{1, -1, 1, -1, 0, 0}));
  EXPECT_EQ(f.column_origin, (std::vector<std::int32_t>{0, 1, 2, 2, -1, -1}));
  EXPECT_EQ(f.shift, (std::vector<double>{2, 4, 0}));
  // Row 0: shift 2 * 1 + 4 * 2 = 10, so rhs 0; then the bound row of x0: x0' <= 3.
  EXPECT_EQ(f.b, (std::vector<double>{0, 3}));
  EXPECT_EQ(f.row_origin, (std::vector<std::int32_t>{0, -1}));
  EXPECT_EQ(f.basis, (std::vector<std::int32_t>{4, 5}));
  EXPECT_EQ(coefficient(f, 0, 1), -2.0);
  EXPECT_EQ(coefficient(f, 0, 2), 3.0);
  EXPECT_EQ(coefficient(f, 0, 3), -3.0);
  EXPECT_EQ(coefficient(f, 1, 0), 1.0);
  EXPECT_EQ(f.At.rows, 6);
  EXPECT_EQ(f.At.cols, 2);
  expect_identity_start(f);
}

TEST(StandardForm, RowsFollowTheirBounds) {
  struct Case {
    const char* label;
    double lower, upper;
    std::vector<double> b;
    std::vector<double> row_sign;
    std::vector<double> column_coefficient;  // of the structural column, per row
    std::vector<bool> artificial;            // per added column
    std::vector<std::int32_t> basis;
  };
  const Case cases[] = {
      {"equality", 1, 1, {1}, {1}, {1}, {true}, {1}},
      {"at most", -kInf, 3, {3}, {1}, {1}, {false}, {1}},
      // Slack of the at-most row, then surplus and artificial of the at-least row.
      {"ranged", 1, 3, {3, 1}, {1, 1}, {1, 1}, {false, false, true}, {1, 3}},
      // a'x >= -2 becomes -a'x <= 2 with a slack, not an at-least row.
      {"negative rhs", -2, kInf, {2}, {-1}, {-1}, {false}, {1}},
      {"negative equality", -2, -2, {2}, {-1}, {-1}, {true}, {1}},
      {"free row", -kInf, kInf, {}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Model m = tiny_model(1, 1, {{0, 0, 1}}, {1}, {0}, {kInf}, {c.lower}, {c.upper});
    const StandardForm f = build_standard_form(m);
    EXPECT_EQ(f.b, c.b);
    EXPECT_EQ(f.row_sign, c.row_sign);
    EXPECT_EQ(f.basis, c.basis);
    for (std::size_t r = 0; r < c.b.size(); ++r)
      EXPECT_EQ(coefficient(f, static_cast<std::int64_t>(r), 0), c.column_coefficient[r]);
    ASSERT_EQ(f.artificial.size(), 1 + c.artificial.size());
    for (std::size_t k = 0; k < c.artificial.size(); ++k) EXPECT_EQ(f.artificial[1 + k], c.artificial[k]);
    expect_identity_start(f);
  }
}

TEST(StandardForm, RowShiftIsSummedInExtendedPrecision) {
  // 1e16 + 1 - 1e16 is 1 in extended precision and 0 in double.
  const Model m = tiny_model(1, 3, {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}}, {0, 0, 0}, {1e16, 1, -1e16},
                             {kInf, kInf, kInf}, {5}, {5});
  EXPECT_EQ(build_standard_form(m).b, (std::vector<double>{4}));
}

TEST(StandardForm, FixedColumnsKeepTheirColumnAndGetAZeroBoundRow) {
  const Model m = tiny_model(0, 1, {}, {1}, {3}, {3}, {}, {});
  const StandardForm f = build_standard_form(m);
  EXPECT_EQ(f.b, (std::vector<double>{0}));
  EXPECT_EQ(f.shift, (std::vector<double>{3}));
  EXPECT_EQ(f.row_origin, (std::vector<std::int32_t>{-1}));
}

TEST(StandardForm, UnrepresentableRowsAndTheRowLimitFail) {
  const char* nonrepresentable = "Nonrepresentable simplex transformation";
  expect_error([&] {
    build_standard_form(tiny_model(1, 1, {{0, 0, 1}}, {1}, {0}, {1}, {kInf}, {kInf}));
  }, nonrepresentable, "equality at infinity");
  expect_error([&] {
    build_standard_form(tiny_model(0, 1, {}, {1}, {-1.5e308}, {1.5e308}, {}, {}));
  }, nonrepresentable, "bound difference overflows");
  expect_error([&] {
    build_standard_form(tiny_model(1, 1, {{0, 0, 1e300}}, {1}, {1e300}, {kInf}, {0}, {kInf}));
  }, nonrepresentable, "row shift overflows");

  // Rows plus the one bound row of the boxed column.
  const auto with_rows = [](std::int64_t rows) {
    std::vector<Entry> entries;
    for (std::int64_t i = 0; i < rows; ++i) entries.push_back({i, 0, 1.0});
    return tiny_model(rows, 1, entries, {1}, {0}, {1}, std::vector<double>(rows, -kInf),
                      std::vector<double>(rows, 1.0));
  };
  const std::int64_t limit = simplex_row_limit();
  EXPECT_EQ(static_cast<std::int64_t>(build_standard_form(with_rows(limit - 1)).b.size()), limit);
  expect_error([&] { build_standard_form(with_rows(limit)); },
               "Simplex transformed-row safety limit exceeded; use PDHG");
}

TEST(StandardForm, FingerprintFollowsTheMatrixOnly) {
  const Model m = tiny_model(1, 2, {{0, 0, 1}, {0, 1, 2}}, {1, 1}, {0, 0}, {kInf, kInf}, {1}, {4});
  Model other_rhs = m;
  other_rhs.row_lower = {2};
  other_rhs.row_upper = {2.5};
  other_rhs.c = {3, -1};
  Model other_value = m;
  other_value.A.values[1] = 2.5;
  const std::string f = standard_form_fingerprint(build_standard_form(m));
  EXPECT_EQ(f, standard_form_fingerprint(build_standard_form(other_rhs)));
  EXPECT_NE(f, standard_form_fingerprint(build_standard_form(other_value)));
  EXPECT_EQ(f.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(f.front(), '0');
}

TEST(StandardForm, BasicSolutionMapsBackWithClampedDuals) {
  // x0 in [1, 3], x1 <= 2 (sign -1); rows: equality, ranged, >= only, <= only, free.
  const Model m = tiny_model(
      5, 2, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {2, 1, 1}, {3, 0, 1}, {4, 1, 1}}, {1, 1},
      {1, -kInf}, {3, 2}, {2, 3.5, -5, -kInf, -kInf}, {2, 4, kInf, 9, kInf});
  const StandardForm f = build_standard_form(m);
  // Rows: r0 eq, r1 at-most and at-least, r2 (x1 >= -5 is -x1' >= -7, negated to
  // x1' <= 7), r3, the bound row of x0; the free row r4 is dropped.
  ASSERT_EQ(f.row_origin, (std::vector<std::int32_t>{0, 1, 1, 2, 3, -1}));
  ASSERT_EQ(f.row_sign, (std::vector<double>{1, 1, 1, -1, 1, 1}));
  // Pretend the structural columns are basic in rows 0 and 1.
  StandardForm g = f;
  g.basis[0] = 0;
  g.basis[1] = 1;
  const std::vector<double> values = {0.5, 0.25, 0, 0, 0, 0};
  const ModelSolution s = map_basic_solution(g, values, {1, 2, -3, 4, -5, 7}, m.row_lower, m.row_upper);
  EXPECT_EQ(s.primal, (std::vector<double>{1.5, 1.75}));
  // r0: -1 (both finite), r1: -(2 - 3) = 1 (both finite), r2: -(4 * -1) = 4 > 0
  // on a row bounded below only: 0; r3: 5 > 0 kept on a row bounded above.
  EXPECT_EQ(s.dual, (std::vector<double>{-1, 1, 0, 5, 0}));
  const ModelSolution n = map_basic_solution(g, values, {0, 0, 0, -4, 5, 0}, m.row_lower, m.row_upper);
  EXPECT_EQ(n.dual, (std::vector<double>{0, 0, -4, 0, 0}));
}

}  // namespace
}  // namespace movarek
