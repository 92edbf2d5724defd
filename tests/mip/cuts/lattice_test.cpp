/*
 * Tests add_integer_lattice_cuts. As the cases show, it takes a row whose columns are all integer
 * with integer coefficients, divides the row by their common divisor, rounds the bounds inward and
 * appends the result when that is tighter. The cases cover refusals, repeated and already existing
 * rows, a separation point that filters out unviolated cuts, the cut limit and name clashes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mip/cuts/cut_test_rows.hpp"
#include "movarek/mip.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using Terms = std::vector<std::pair<std::int64_t, double>>;
using testing::AppendedRow;

struct Row {
  Terms terms;
  double lower, upper;
};

// Integer columns 0 and 1 in [0, 10], a continuous column 2.
Model lattice_model(const std::vector<Row>& rows) {
  testing::ModelBuilder b;
  b.column(0, 0, 10, 0, VarType::integer);
  b.column(0, 0, 10, 0, VarType::integer);
  b.column(0, 0, 10);
  for (const Row& r : rows) b.row(r.terms, r.lower, r.upper);
  return b.build();
}

TEST(AddIntegerLatticeCuts, WorkedExamples) {
  struct Case {
    const char* label;
    std::vector<Row> rows;
    std::vector<AppendedRow> cuts;
  };
  // For 2x + 4y <= 7, the divisor 2 gives x + 2y <= 3.5, rounded down to 3. -2x + 4y in [-3, 5]
  // becomes [-1.5, 2.5], then [-1, 2]. With divisor 1, x + 2y <= 7.5 could round to 7 but still
  // gives no cut.
  const Case cases[] = {
      {"2x + 4y <= 7", {{{{0, 2}, {1, 4}}, -kInf, 7}},
       {{{{0, 1}, {1, 2}}, -kInf, 3, "pelmorix_lattice_1"}}},
      {"2x + 2y = 3 crosses", {{{{0, 2}, {1, 2}}, 3, 3}},
       {{{{0, 1}, {1, 1}}, -kInf, 1, "pelmorix_lattice_1"}}},
      {"-2x + 4y in [-3, 5]", {{{{0, -2}, {1, 4}}, -3, 5}},
       {{{{0, -1}, {1, 2}}, -1, 2, "pelmorix_lattice_1"}}},
      {"3x + 6y >= 3 does not tighten", {{{{0, 3}, {1, 6}}, 3, kInf}}, {}},
      {"continuous column", {{{{0, 2}, {2, 4}}, -kInf, 7}}, {}},
      {"fractional coefficient", {{{{0, 2.5}, {1, 5}}, -kInf, 7}}, {}},
      {"coefficient above 2^30", {{{{0, 2147483648.0}, {1, 4}}, -kInf, 7}}, {}},
      {"divisor 1", {{{{0, 1}, {1, 2}}, -kInf, 7.5}}, {}},
      {"new bound at 2^52", {{{{0, 2}, {1, 4}}, -kInf, 9007199254740993.0 * 2}}, {}},
      // The cut x + y >= -0 equals the row x + y >= 0.
      {"equal to an existing row", {{{{0, 2}, {1, 2}}, -1, kInf}, {{{0, 1}, {1, 1}}, 0, kInf}}, {}},
      {"two rows, one cut", {{{{0, 2}, {1, 4}}, -kInf, 7}, {{{0, 2}, {1, 4}}, -kInf, 7}},
       {{{{0, 1}, {1, 2}}, -kInf, 3, "pelmorix_lattice_2"}}},
  };
  for (const Case& c : cases) {
    Model model = lattice_model(c.rows);
    EXPECT_EQ(add_integer_lattice_cuts(model, 32, nullptr), static_cast<int>(c.cuts.size()))
        << c.label;
    EXPECT_EQ(testing::appended_rows(model, c.rows.size()), c.cuts) << c.label;
  }
}

TEST(AddIntegerLatticeCuts, APointKeepsOnlyViolatedCuts) {
  const std::vector<Row> rows{{{{0, 2}, {1, 4}}, -kInf, 7}};  // cut x + 2y <= 3
  struct Case {
    std::vector<double> point;
    int cuts;
  };
  // At (1.5, y) the cut's activity is 1.5 + 2y. At y = 0.75 it meets 3 exactly; the middle point
  // exceeds 3 by 5e-8, too little to keep the cut; 0.7501 exceeds it by 2e-4.
  const Case cases[] = {{{1.5, 0.75, 0}, 0}, {{1.5, 0.75 + 0.25e-7, 0}, 0}, {{1.5, 0.7501, 0}, 1}};
  for (const Case& c : cases) {
    Model model = lattice_model(rows);
    EXPECT_EQ(add_integer_lattice_cuts(model, 32, &c.point), c.cuts) << c.point[1];
  }
}

TEST(AddIntegerLatticeCuts, LimitsNamesAndRefusals) {
  const std::vector<Row> rows{{{{0, 2}, {1, 4}}, -kInf, 7}, {{{0, 3}, {1, 3}}, -kInf, 4}};
  Model model = lattice_model(rows);
  // Both rows could yield a cut (the second gives x + y <= 1), but the limit of 1 lets only one
  // through.
  EXPECT_EQ(add_integer_lattice_cuts(model, 1, nullptr), 1);
  EXPECT_EQ(model.row_lower.size(), 3u);

  Model none = lattice_model(rows);
  EXPECT_EQ(add_integer_lattice_cuts(none, 0, nullptr), 0);
  EXPECT_EQ(none.row_lower.size(), 2u);

  // A model whose own row already carries the generated name.
  Model named = lattice_model(rows);
  named.row_names[0] = "pelmorix_lattice_2";
  ASSERT_EQ(add_integer_lattice_cuts(named, 32, nullptr), 2);
  // The clashing name gets an underscore appended, while the next cut keeps its plain numbered
  // name.
  EXPECT_EQ(named.row_names[2], "pelmorix_lattice_2_");
  EXPECT_EQ(named.row_names[3], "pelmorix_lattice_3");
  EXPECT_NO_THROW(named.validate());

  const std::vector<double> short_point{0, 0};
  // The point has two entries for three columns. The check fires even with limit 0, so it runs
  // before the limit is applied.
  testing::expect_error([&] { add_integer_lattice_cuts(none, 0, &short_point); },
                        "Lattice cut point dimensions");
}

}  // namespace
}  // namespace movarek
