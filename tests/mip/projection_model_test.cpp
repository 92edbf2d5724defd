/*
 * Checks distance_projection_model, which takes a model and a target point and builds a continuous
 * minimisation with no quadratic part and no offset. The original costs are zeroed, and each
 * integer column j gains a distance column named after j, with cost 1 and bounds [0, inf). It also
 * gains two rows that force that column up to |x_j - target_j|. The original rows and columns keep
 * their bounds and come first. Further tests cover models without integer columns, renaming around
 * existing names, and refusal of a wrong-length target or a nonfinite target on an integer column.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "movarek/mip.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Five columns (0 and 3 integer, 2 binary when asked), two rows; a
// maximisation with a quadratic part, so that every objective field changes.
Model five_columns(bool integers = true) {
  testing::ModelBuilder b;
  for (int j = 0; j < 5; ++j) {
    const VarType type = !integers          ? VarType::continuous
                         : j == 0 || j == 3 ? VarType::integer
                                            : VarType::continuous;
    // Column j costs 1 + j, lies in [-1, 4 + j] and has diagonal 0.5, so every column has a
    // quadratic term to clear.
    b.column(1.0 + j, -1, 4 + j, 0.5, type);
  }
  b.row({{0, 1}, {1, 2}, {4, -1}}, -kInf, 6);
  b.row({{2, 3}, {3, 1}}, 1, 9);
  // An off-diagonal Q entry, so that a nonempty Q must come out empty.
  b.quad(0, 1, 0.25);
  Model m = b.build();
  m.name = "plant";
  // A maximisation with an offset; the projection must report sense 1 and offset 0.
  m.sense = -1.0;
  m.offset = 3.0;
  return m;
}

TEST(DistanceProjectionModel, ColumnsRowsAndNames) {
  const Model model = five_columns();
  // Only the entries for integer columns 0 and 3 (targets 1.5 and -2) are used; the 9s on the
  // continuous columns are ignored.
  const Model p = distance_projection_model(model, {1.5, 9, 9, -2, 9});
  EXPECT_EQ(p.name, "plant_distance");
  EXPECT_EQ(p.c, (std::vector<double>{0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(p.d, std::vector<double>(7, 0.0));
  EXPECT_TRUE(p.Q.values.empty() && p.Q.row_ptr.empty() && p.Q.rows == 0 && p.Q.cols == 0);
  EXPECT_EQ(p.offset, 0.0);
  EXPECT_EQ(p.sense, 1.0);
  EXPECT_EQ(p.var_types, std::vector<VarType>(7, VarType::continuous));
  // The original bounds are copied, and the distances 5 and 6 are nonnegative with no upper bound.
  EXPECT_EQ(p.col_lower, (std::vector<double>{-1, -1, -1, -1, -1, 0, 0}));
  EXPECT_EQ(p.col_upper, (std::vector<double>{4, 5, 6, 7, 8, kInf, kInf}));
  EXPECT_EQ(p.variable_names[5], "movarek_distance_0");
  EXPECT_EQ(p.variable_names[6], "movarek_distance_3");
  EXPECT_EQ(p.row_names, (std::vector<std::string>{"r0", "r1", "movarek_distance_row_2",
                                                   "movarek_distance_row_3",
                                                   "movarek_distance_row_4",
                                                   "movarek_distance_row_5"}));
  EXPECT_EQ(p.row_lower, (std::vector<double>{-kInf, 1, -kInf, -kInf, -kInf, -kInf}));
  // Row 2 gives -x0 - t5 <= -1.5 and row 3 gives x0 - t5 <= 1.5, so t5 >= |x0 - 1.5|; rows 4 and 5
  // give t6 >= |x3 + 2|.
  EXPECT_EQ(p.row_upper, (std::vector<double>{6, 9, -1.5, 1.5, 2, -2}));
  const Sparse expected = Sparse::build(
      6, 7,
      {{0, 0, 1}, {0, 1, 2}, {0, 4, -1}, {1, 2, 3}, {1, 3, 1}, {2, 0, -1}, {2, 5, -1},
       {3, 0, 1}, {3, 5, -1}, {4, 3, -1}, {4, 6, -1}, {5, 3, 1}, {5, 6, -1}});
  EXPECT_EQ(p.A.rows, 6);
  EXPECT_EQ(p.A.cols, 7);
  EXPECT_EQ(p.A.row_ptr, expected.row_ptr);
  EXPECT_EQ(p.A.col_idx, expected.col_idx);
  EXPECT_EQ(p.A.values, expected.values);
}

TEST(DistanceProjectionModel, WithoutIntegerColumnsOnlyTheObjectiveChanges) {
  const Model model = five_columns(false);
  // With no integer columns no distance columns or rows are added; the length-5 target is still
  // accepted.
  const Model p = distance_projection_model(model, std::vector<double>(5, 0.0));
  EXPECT_EQ(p.name, "plant_distance");
  EXPECT_EQ(p.c, std::vector<double>(5, 0.0));
  EXPECT_EQ(p.row_names, model.row_names);
  EXPECT_EQ(p.variable_names, model.variable_names);
  EXPECT_EQ(p.A.values, model.A.values);
  EXPECT_EQ(p.A.col_idx, model.A.col_idx);
  // The quadratic data is cleared even though nothing else structural changes.
  EXPECT_FALSE(p.is_mip());
  EXPECT_FALSE(p.is_qp());
}

TEST(DistanceProjectionModel, NamesAreMadeUnique) {
  Model model = five_columns();
  // Both the plain name and one underscore are taken, so distance column 5 gets
  // "movarek_distance_0__".
  model.variable_names[1] = "movarek_distance_0";
  model.variable_names[2] = "movarek_distance_0_";
  // Only row name 3 collides, so row 3 gets a single underscore while row 4 keeps its plain name.
  model.row_names[0] = "movarek_distance_row_3";
  const Model p = distance_projection_model(model, {0, 0, 0, 0, 0});
  EXPECT_EQ(p.variable_names[5], "movarek_distance_0__");
  EXPECT_EQ(p.variable_names[6], "movarek_distance_3");
  EXPECT_EQ(p.row_names[3], "movarek_distance_row_3_");
  EXPECT_EQ(p.row_names[4], "movarek_distance_row_4");
}

TEST(DistanceProjectionModel, Refusals) {
  const Model model = five_columns();
  const double nan = std::nan("");
  // Two targets for five columns are refused before any target value is examined.
  testing::expect_error([&] { distance_projection_model(model, {nan, nan}); },
                        "Invalid feasibility-pump projection");
  // NaN and infinite targets are accepted on continuous columns 1, 2 and 4, whose targets are
  // unused.
  EXPECT_NO_THROW(distance_projection_model(model, {0, nan, kInf, 0, -kInf}));
  testing::expect_error([&] { distance_projection_model(model, {0, 0, 0, nan, 0}); },
                        "Nonfinite pump target");
  // Both NaN and infinity on an integer column give the nonfinite-target error.
  testing::expect_error([&] { distance_projection_model(model, {kInf, 0, 0, 0, 0}); },
                        "Nonfinite pump target");
}

}  // namespace
}  // namespace movarek
