#include <gtest/gtest.h>

#include <limits>

#include "mip/cuts/cut_test_rows.hpp"
#include "movarek/mip.hpp"
#include "solver/model_builder.hpp"

namespace movarek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using Terms = std::vector<std::pair<std::int64_t, double>>;

struct Row {
  Terms terms;
  double lower, upper;
};

Model binary_model(int columns, const std::vector<Row>& rows,
                   VarType type = VarType::binary) {
  testing::ModelBuilder b;
  for (int j = 0; j < columns; ++j) b.column(0, 0, 1, 0, type);
  for (const Row& r : rows) b.row(r.terms, r.lower, r.upper);
  return b.build();
}

TEST(AddBinaryCuts, WorkedExamples) {
  struct Case {
    const char* label;
    Model model;
    int limit;
    std::vector<testing::AppendedRow> rows;
  };
  const Case cases[] = {
      // Cover x0 + x2 <= 1; the clique {0, 2} equals it and is not added again.
      {"3 x0 + 2 x1 + 2 x2 <= 4", binary_model(3, {{{{0, 3}, {1, 2}, {2, 2}}, -kInf, 4}}), 64,
       {{{{0, 1}, {2, 1}}, -kInf, 1, "movarek_cut_1"}}},
      {"equality row through its upper side",
       binary_model(3, {{{{0, 3}, {1, 2}, {2, 2}}, 4, 4}}), 64,
       {{{{0, 1}, {2, 1}}, -kInf, 1, "movarek_cut_1"}}},
      // The cover is the first sorted item alone, the clique both columns.
      {"capacity 0", binary_model(2, {{{{0, 1}, {1, 1}}, -kInf, 0}}), 64,
       {{{{1, 1}}, -kInf, 0, "movarek_cut_1"}, {{{0, 1}, {1, 1}}, -kInf, 1, "movarek_cut_2"}}},
      {"limit 1 keeps the cover only", binary_model(2, {{{{0, 1}, {1, 1}}, -kInf, 0}}), 1,
       {{{{1, 1}}, -kInf, 0, "movarek_cut_1"}}},
      // Weights 5, 4 reach 9 > 8 and neither can go; the clique is the same.
      {"heaviest two", binary_model(3, {{{{0, 4}, {1, 5}, {2, 3}}, -kInf, 8}}), 64,
       {{{{0, 1}, {1, 1}}, -kInf, 1, "movarek_cut_1"}}},
      // Items 7, 2, 2 with capacity 8: the cover {7, 2} is minimal; the clique
      // stops at 2 + 2 and equals it.
      {"cover and equal clique", binary_model(3, {{{{0, 7}, {1, 2}, {2, 2}}, -kInf, 8}}), 64,
       {{{{0, 1}, {2, 1}}, -kInf, 1, "movarek_cut_1"}}},
      // The second row yields the same cover: one row only.
      {"duplicate across rows",
       binary_model(3, {{{{0, 3}, {1, 2}, {2, 2}}, -kInf, 4}, {{{0, 6}, {2, 4}}, -kInf, 8}}), 64,
       {{{{0, 1}, {2, 1}}, -kInf, 1, "movarek_cut_2"}}},
  };
  for (const Case& c : cases) {
    Model model = c.model;
    const std::size_t rows = model.row_lower.size();
    EXPECT_EQ(add_binary_cuts(model, c.limit), static_cast<int>(c.rows.size())) << c.label;
    EXPECT_EQ(testing::appended_rows(model, rows), c.rows) << c.label;
    EXPECT_NO_THROW(model.validate()) << c.label;
  }
}

TEST(AddBinaryCuts, RowsThatAreNoBinaryKnapsackGiveNothing) {
  const Row rows[] = {
      {{{0, 3}, {1, 2}, {2, 2}}, -kInf, 4.5},  // fractional capacity
      {{{0, 3}, {1, 2}, {2, 2}}, -kInf, -1},   // negative capacity
      {{{0, 3}, {1, 2}, {2, 2}}, 4, kInf},     // no upper side
      {{{0, 3}, {1, -2}, {2, 2}}, -kInf, 4},   // negative weight
      {{{0, 3}, {1, 2.5}, {2, 2}}, -kInf, 4},  // fractional weight
      {{{0, 3}, {3, 2}, {2, 2}}, -kInf, 4},    // an integer column
  };
  for (const Row& r : rows) {
    testing::ModelBuilder b;
    for (int j = 0; j < 4; ++j) b.column(0, 0, 1, 0, j == 3 ? VarType::integer : VarType::binary);
    b.row(r.terms, r.lower, r.upper);
    Model model = b.build();
    const Model before = model;
    EXPECT_EQ(add_binary_cuts(model, 64), 0) << r.upper;
    EXPECT_EQ(model.row_lower, before.row_lower);
  }
  // Integer-marked columns with [0, 1] bounds are not binary.
  Model integer = binary_model(3, {{{{0, 3}, {1, 2}, {2, 2}}, -kInf, 4}}, VarType::integer);
  EXPECT_EQ(add_binary_cuts(integer, 64), 0);
}

TEST(AddBinaryCuts, ARepeatedColumnSkipsTheRow) {
  // Only a matrix not built by Sparse::build repeats a column within a row.
  Model model = binary_model(3, {{{{0, 3}, {1, 2}, {2, 2}}, -kInf, 4}});
  model.A.col_idx = {0, 2, 2};
  EXPECT_EQ(add_binary_cuts(model, 64), 0);
  EXPECT_EQ(model.A.col_idx, (std::vector<std::int64_t>{0, 2, 2}));  // not rebuilt
}

TEST(AddBinaryCuts, NoLimitNoChange) {
  for (const int limit : {0, -3}) {
    Model model = binary_model(3, {{{{0, 3}, {1, 2}, {2, 2}}, -kInf, 4}});
    EXPECT_EQ(add_binary_cuts(model, limit), 0);
    EXPECT_EQ(model.row_lower.size(), 1u);
  }
}

TEST(AddBinaryCuts, NamesAreMadeUnique) {
  Model model = binary_model(3, {{{{0, 3}, {1, 2}, {2, 2}}, -kInf, 4}, {{}, -kInf, kInf}});
  model.row_names[1] = "movarek_cut_2";
  model.row_names[0] = "movarek_cut_2_";
  ASSERT_EQ(add_binary_cuts(model, 64), 1);
  EXPECT_EQ(model.row_names.back(), "movarek_cut_2__");
}

}  // namespace
}  // namespace movarek
