/*
 * Checks dual_feasibility_model on a 4x4 LP whose columns and rows cover each bound kind. The
 * result has one variable per original row, one stationarity row per original column, zero costs
 * and the transposed matrix. Its names come from the model name. A model with a quadratic term is
 * refused with a fixed message.
 */
#include <cmath>
#include <limits>

#include "movarek/polishing.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::kInf;

TEST(DualFeasibilityModel, OneVariablePerRowAndOneRowPerColumn) {
  testing::ModelBuilder b;
  b.model.name = "lp";
  b.column(3, 0, kInf);     // bounded below only
  b.column(3, -kInf, 5);    // bounded above only
  b.column(3, -kInf, kInf); // free
  b.column(3, -1, 1);       // bounded on both sides
  b.row({{0, 1}, {1, 2}}, 1, kInf);
  b.row({{1, 1}, {2, -1}}, -kInf, 4);
  b.row({{2, 1}, {3, 1}}, 2, 2);
  b.row({{0, 1}, {3, 4}}, -kInf, kInf);
  const Model lp = b.build();
  const Model dual = dual_feasibility_model(lp);

  EXPECT_EQ(dual.name, "lp_dual_feasibility");
  EXPECT_EQ(dual.variable_names, (std::vector<std::string>{"y0", "y1", "y2", "y3"}));
  EXPECT_EQ(dual.row_names,
            (std::vector<std::string>{"stationarity0", "stationarity1", "stationarity2",
                                      "stationarity3"}));
  // Each y_i's sign follows row i: lower-bounded row 0 gives y <= 0, upper-bounded row 1 gives y
  // >= 0, equality row 2 leaves y free, and free row 3 fixes y at 0.
  EXPECT_EQ(dual.col_lower, (std::vector<double>{-kInf, 0, -kInf, 0}));
  EXPECT_EQ(dual.col_upper, (std::vector<double>{0, kInf, kInf, 0}));
  // Stationarity row j is tied to -c_j = -3 by column j's bounds: >= for lower-only column 0, <=
  // for upper-only column 1, = for free column 2, and no bound for boxed column 3.
  EXPECT_EQ(dual.row_lower, (std::vector<double>{-3, -kInf, -3, -kInf}));
  EXPECT_EQ(dual.row_upper, (std::vector<double>{kInf, -3, -3, kInf}));
  EXPECT_EQ(dual.c, std::vector<double>(4, 0.0));
  EXPECT_FALSE(dual.is_qp());
  EXPECT_EQ(dual.A.rows, 4);
  EXPECT_EQ(dual.A.cols, 4);
  // Row j of the result is column j of the input.
  const Sparse at = lp.A.transpose();
  EXPECT_EQ(dual.A.row_ptr, at.row_ptr);
  EXPECT_EQ(dual.A.col_idx, at.col_idx);
  EXPECT_EQ(dual.A.values, at.values);
}

TEST(DualFeasibilityModel, RefusesQuadraticModels) {
  testing::ModelBuilder b;
  // The fourth argument is d, so d = 2.0 gives the model the quadratic term the refusal depends
  // on.
  b.column(1, 0, kInf, 2.0);
  b.row({{0, 1}}, 1, kInf);
  testing::expect_error([&] { dual_feasibility_model(b.build()); },
                        "Dual feasibility polishing requires an LP");
}

}  // namespace
}  // namespace movarek
