/*
 * Checks Model::validate against valid_model, which has three columns and two rows and passes as
 * built. One test lists models that must pass, edge cases included. A table then breaks one
 * invariant per case and expects that exact message. Each refusing case also checks that validate
 * left the fingerprint unchanged. A last test shows that a default-constructed Model is refused.
 */
#include <cmath>
#include <functional>
#include <limits>

#include "movarek/model.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::nan("");

// Three columns, two rows, valid as built.
Model valid_model() {
  Model m;
  // Row 0 is x1 + 2 x2 >= 1 and row 1 is -x3 <= 4. x3 is binary with bounds [0,1], and x2 is an
  // integer free in both directions.
  m.A = Sparse::build(2, 3, {{0, 0, 1}, {0, 1, 2}, {1, 2, -1}});
  m.c = {1, 0, -1};
  m.d = {0, 0, 0};
  m.col_lower = {0, -kInf, 0};
  m.col_upper = {kInf, kInf, 1};
  m.row_lower = {1, -kInf};
  m.row_upper = {kInf, 4};
  m.var_types = {VarType::continuous, VarType::integer, VarType::binary};
  m.variable_names = {"x1", "x2", "x3"};
  m.row_names = {"r1", "r2"};
  return m;
}

TEST(ModelValidate, ValidModelsPass) {
  EXPECT_NO_THROW(valid_model().validate());
  Model empty;
  // Even an empty model needs build(0, 0, {}), whose row_ptr is {0}; the last test shows that the
  // default matrix is refused.
  empty.A = Sparse::build(0, 0, {});
  EXPECT_NO_THROW(empty.validate());
  Model free_row = valid_model();
  free_row.row_lower[0] = -kInf;
  free_row.row_upper[0] = kInf;
  free_row.row_names[0] = "x1";  // a row may share a column's name
  free_row.var_types[1] = VarType::integer;
  free_row.col_lower[1] = 0;
  free_row.col_upper[1] = 2;  // an integer column may exceed [0,1]
  EXPECT_NO_THROW(free_row.validate());
  Model concave_diagonal = valid_model();
  concave_diagonal.d = {-1, 0, 0};  // refused later by solve, not here
  EXPECT_NO_THROW(concave_diagonal.validate());
}

// Every message, each case breaking one invariant of a valid model; the table
// follows the order in which the checks run.
TEST(ModelValidate, EveryMessageInCheckOrder) {
  struct Case {
    const char* message;
    std::function<void(Model&)> mutate;
  };
  // Each case mutates a fresh valid_model. Because the cases follow check order, a mutation that
  // also broke an earlier check would report that earlier message and fail.
  const Case cases[] = {
      {"Inconsistent model dimensions", [](Model& m) { m.d.pop_back(); }},
      {"Inconsistent model dimensions", [](Model& m) { m.row_names.push_back("r3"); }},
      {"Inconsistent model dimensions", [](Model& m) { m.A = Sparse::build(2, 4, {}); }},
      {"Invalid CSR storage", [](Model& m) { m.A.row_ptr.pop_back(); }},
      {"Invalid CSR storage", [](Model& m) { m.A.values.push_back(1); }},
      {"Invalid objective offset/sense", [](Model& m) { m.sense = 2; }},
      {"Invalid objective offset/sense", [](Model& m) { m.offset = kInf; }},
      {"Nonfinite objective coefficient", [](Model& m) { m.c[1] = kNan; }},
      {"Nonfinite objective coefficient", [](Model& m) { m.d[2] = -kInf; }},
      {"Invalid bounds for x2", [](Model& m) { m.col_lower[1] = kInf, m.col_upper[1] = kInf; }},
      {"Invalid bounds for x2", [](Model& m) { m.col_lower[1] = -kInf, m.col_upper[1] = -kInf; }},
      {"Invalid bounds for x2", [](Model& m) { m.col_upper[1] = kNan; }},
      {"Invalid bounds for x1", [](Model& m) { m.col_lower[0] = 2, m.col_upper[0] = 1; }},
      {"Duplicate/empty variable name", [](Model& m) { m.variable_names[2] = "x1"; }},
      {"Duplicate/empty variable name", [](Model& m) { m.variable_names[0] = ""; }},
      {"Binary bounds outside [0,1]", [](Model& m) { m.col_upper[2] = 2; }},
      {"Binary bounds outside [0,1]", [](Model& m) { m.col_lower[2] = -1; }},
      {"Invalid row bounds", [](Model& m) { m.row_lower[0] = 1, m.row_upper[0] = 0; }},
      {"Invalid row bounds", [](Model& m) { m.row_lower[1] = kNan; }},
      {"Duplicate/empty row name", [](Model& m) { m.row_names[1] = "r1"; }},
      {"Duplicate/empty row name", [](Model& m) { m.row_names[0] = ""; }},
      {"Invalid CSR offsets", [](Model& m) { m.A.row_ptr = {0, 4, 3}; }},
      {"Invalid matrix coefficient/index", [](Model& m) { m.A.col_idx[1] = 3; }},
      {"Invalid matrix coefficient/index", [](Model& m) { m.A.values[2] = kNan; }},
      {"Invalid quadratic CSR shape", [](Model& m) { m.Q = Sparse::build(2, 2, {{0, 0, 1}}); }},
      {"Invalid quadratic CSR offsets",
       [](Model& m) {
         // build gives valid offsets. Overwriting them with {0,2,1,2} makes them decrease, which
         // only the offsets check catches.
         m.Q = Sparse::build(3, 3, {{0, 0, 1}, {1, 1, 1}});
         m.Q.row_ptr = {0, 2, 1, 2};
       }},
      {"Invalid quadratic coefficient/index",
       [](Model& m) {
         m.Q = Sparse::build(3, 3, {{0, 0, 1}});
         // Column index 5 lies past the 3 columns of Q.
         m.Q.col_idx[0] = 5;
       }},
      {"Quadratic matrix must be exactly symmetric",
       [](Model& m) { m.Q = Sparse::build(3, 3, {{0, 1, 1}}); }},
      {"Quadratic matrix must be exactly symmetric",
       [](Model& m) { m.Q = Sparse::build(3, 3, {{0, 1, 1}, {1, 0, 1.0000000000000002}}); }},
      {"UNSUPPORTED: quadratic objective is not PSD",
       [](Model& m) { m.Q = Sparse::build(3, 3, {{0, 0, 1}, {0, 1, 2}, {1, 0, 2}, {1, 1, 1}}); }},
  };
  for (const auto& c : cases) {
    Model m = valid_model();
    c.mutate(m);
    // before is taken after the mutation. The comparison therefore shows that validate itself
    // changed nothing, not that the mutated model was valid.
    const Model before = m;
    expect_error([&] { m.validate(); }, c.message, c.message);
    EXPECT_EQ(m.fingerprint(), before.fingerprint()) << "validate changed the model";
  }
}

// A default Model's A has an empty row_ptr, which fails the storage check before anything else is
// compared.
TEST(ModelValidate, DefaultMatrixIsNoConstraintMatrix) {
  Model empty;
  expect_error([&] { empty.validate(); }, "Invalid CSR storage");
}

}  // namespace
}  // namespace movarek
