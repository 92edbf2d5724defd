/*
 * Checks the queries a Model answers about itself: its fingerprint, is_mip and is_qp, the Hessian
 * norm bound, and how it copies and moves. covering_model gives a baseline with two columns and
 * one row. Each test copies it and changes one field, so each expectation isolates one input to
 * the query under test.
 */
#include "movarek/model.hpp"

#include <cmath>
#include <limits>

#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// min x0 + x1 s.t. x0 + x1 >= 1, x >= 0 (stored minimisation form).
Model covering_model() {
  Model m;
  // One row holding both columns with coefficient 1; every other vector is sized to two columns or
  // one row to match A.
  m.A = Sparse::build(1, 2, {{0, 0, 1}, {0, 1, 1}});
  m.c = {1, 1};
  m.d = {0, 0};
  m.col_lower = {0, 0};
  m.col_upper = {kInf, kInf};
  m.row_lower = {1};
  m.row_upper = {kInf};
  m.var_types = {VarType::continuous, VarType::continuous};
  m.variable_names = {"x0", "x1"};
  m.row_names = {"r0"};
  return m;
}

// The expected strings pin exact fingerprint outputs. Negating c and setting sense to -1 gives a
// third, distinct value, so sense is part of what is hashed.
TEST(ModelFingerprint, KnownValues) {
  EXPECT_EQ(Model().fingerprint(), "f44c1784fe33718");
  Model m = covering_model();
  EXPECT_EQ(m.fingerprint(), "524caed83b94574");
  m.c = {-1, -1};
  m.sense = -1;
  EXPECT_EQ(m.fingerprint(), "a94366f92c5c99f4");
}

TEST(ModelFingerprint, NamesDoNotCountOrderDoes) {
  const Model base = covering_model();
  Model renamed = base;
  renamed.name = "other";
  renamed.variable_names = {"a", "b"};
  renamed.row_names = {"cover"};
  EXPECT_EQ(renamed.fingerprint(), base.fingerprint());

  // The swap moves the same values to the other column. The fingerprints must differ, so the hash
  // depends on position and not only on the set of values.
  Model swapped = base;
  swapped.c = {1, 2};
  swapped.col_upper = {kInf, 5};
  Model swapped_back = swapped;
  std::swap(swapped_back.c[0], swapped_back.c[1]);
  std::swap(swapped_back.col_upper[0], swapped_back.col_upper[1]);
  EXPECT_NE(swapped.fingerprint(), swapped_back.fingerprint());

  Model negative_zero = base;
  // -0.0 compares equal to 0.0 yet changes the fingerprint, so d is hashed by its bits and not by
  // its value.
  negative_zero.d = {-0.0, 0.0};
  EXPECT_NE(negative_zero.fingerprint(), base.fingerprint());

  // Q's arrays count only when it holds values; an integer column counts.
  Model empty_q = base;
  empty_q.Q = Sparse::build(2, 2, {});
  EXPECT_EQ(empty_q.fingerprint(), base.fingerprint());
  Model typed = base;
  typed.var_types[1] = VarType::integer;
  EXPECT_NE(typed.fingerprint(), base.fingerprint());
}

TEST(ModelQueries, IsMipAndIsQp) {
  Model m = covering_model();
  EXPECT_FALSE(m.is_mip());
  EXPECT_FALSE(Model().is_mip());
  m.var_types[0] = VarType::binary;
  EXPECT_TRUE(m.is_mip());

  // A signed zero in d does not make a QP, but NaN does. This matches a d[j] != 0 test, since -0.0
  // != 0 is false and NaN != 0 is true.
  m.d = {0.0, -0.0};
  EXPECT_FALSE(m.is_qp());
  m.d = {0.0, -0.5};
  EXPECT_TRUE(m.is_qp());
  m.d = {0.0, std::nan("")};
  EXPECT_TRUE(m.is_qp());
  m.d = {0.0, 0.0};
  m.Q = Sparse::build(2, 2, {{1, 1, 2.0}});
  EXPECT_TRUE(m.is_qp());
}

TEST(ModelQueries, QuadraticNormBound) {
  // With no columns the bound is the smallest positive subnormal double, so the result is never
  // zero.
  EXPECT_EQ(Model().quadratic_norm_bound(), 4.9406564584124654e-324);
  Model m = covering_model();
  m.d = {2, -3};
  // Only d contributes here: the largest |d| is 3, and the result is the next double above it, so
  // the bound is rounded up by one step.
  EXPECT_EQ(m.quadratic_norm_bound(), std::nextafter(3.0, kInf));
  // Row sums of |d| + |Q|: row 0 = 2 + 1 + 1, row 1 = 3 + 1 + 0.5.
  m.Q = Sparse::build(2, 2, {{0, 0, -1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0.5}});
  // The row sums are 4 and 4.5; the larger one, 4.5, is rounded up to the next double.
  EXPECT_EQ(m.quadratic_norm_bound(), std::nextafter(4.5, kInf));
  // An all-zero Hessian still gives a positive bound.
  m.Q = Sparse();
  m.d = {0, 0};
  EXPECT_EQ(m.quadratic_norm_bound(), 4.9406564584124654e-324);
}

// A copy owns its own A and c storage, so writing to b leaves a unchanged. The move keeps both the
// edited c and the default name "model", which covering_model never sets.
TEST(ModelRecord, CopiesAreDeepAndMovesKeepContent) {
  Model a = covering_model();
  Model b = a;
  b.A.values[0] = 7;
  b.c[0] = 9;
  EXPECT_EQ(a.A.values[0], 1);
  EXPECT_EQ(a.c[0], 1);
  Model moved = std::move(b);
  EXPECT_EQ(moved.c[0], 9);
  EXPECT_EQ(moved.name, "model");
}

}  // namespace
}  // namespace movarek
