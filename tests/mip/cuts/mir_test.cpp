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
const double kAboveOne = std::nextafter(1.0, 2.0);
const double kBelowTwo = std::nextafter(2.0, 0.0);
using Terms = std::vector<std::pair<std::int64_t, double>>;
using testing::AppendedRow;

struct Row {
  Terms terms;
  double lower, upper;
};

// x integer and z continuous, both in [x_lower, 10] and [z_lower, 10].
Model mir_model(const std::vector<Row>& rows, double x_lower = 0, double z_lower = 0,
                VarType x_type = VarType::integer) {
  testing::ModelBuilder b;
  b.column(0, x_lower, 10, 0, x_type);
  b.column(0, z_lower, 10);
  for (const Row& r : rows) b.row(r.terms, r.lower, r.upper);
  return b.build();
}

TEST(AddMirCuts, WorkedExampleBitForBit) {
  // x + 0.5 z >= 1.5: beta lies two extended steps below 1.5, f0 just below
  // 0.5; both coefficients round to 1 and step up; the right-hand side 2
  // ends as the largest double below 2. The upper side yields nothing.
  Model model = mir_model({{{{0, 1}, {1, 0.5}}, 1.5, kInf}});
  ASSERT_EQ(add_mir_cuts(model, 64, nullptr), 1);
  EXPECT_EQ(testing::appended_rows(model, 1),
            (std::vector<AppendedRow>{
                {{{0, kAboveOne}, {1, kAboveOne}}, kBelowTwo, kInf, "movarek_mir_1"}}));
}

TEST(AddMirCuts, SidesThatGiveNoCut) {
  struct Case {
    const char* label;
    Model model;
  };
  const Case cases[] = {
      {"no finite lower bound", mir_model({{{{0, 1}, {1, 0.5}}, 1.5, kInf}}, 0, -kInf)},
      {"lower bound of 2^30", mir_model({{{{0, 1}, {1, 0.5}}, 1.5, kInf}}, 0, -1073741824.0)},
      {"fractional lower bound of an integer column",
       mir_model({{{{0, 1}, {1, 0.5}}, 1.5, kInf}}, 0.5)},
      {"no integer column",
       mir_model({{{{0, 1}, {1, 0.5}}, 1.5, kInf}}, 0, 0, VarType::continuous)},
      {"integral beta", mir_model({{{{0, 1}, {1, 0.5}}, 2, kInf}})},
      {"coefficient of 2^30", mir_model({{{{0, 1073741824.0}, {1, 0.5}}, 1.5, kInf}})},
      {"no sides", mir_model({{{{0, 1}, {1, 0.5}}, -kInf, kInf}})},
  };
  for (const Case& c : cases) {
    Model model = c.model;
    EXPECT_EQ(add_mir_cuts(model, 64, nullptr), 0) << c.label;
    EXPECT_EQ(model.row_lower.size(), 1u) << c.label;
  }
}

TEST(AddMirCuts, BothSidesOfOneRowPassTheLimit) {
  // 0.5 <= x + 0.5 z <= 1.5: the lower side and the negated upper side both
  // yield a cut; the limit is only tested before the row.
  Model model = mir_model({{{{0, 1}, {1, 0.5}}, 0.5, 1.5}});
  EXPECT_EQ(add_mir_cuts(model, 1, nullptr), 2);
  const auto cuts = testing::appended_rows(model, 1);
  ASSERT_EQ(cuts.size(), 2u);
  EXPECT_EQ(cuts[1].name, "movarek_mir_2");
  // -x >= -1 from the upper side: z drops out, -1 steps up, -1 steps down.
  EXPECT_EQ(cuts[1].terms, (Terms{{0, std::nextafter(-1.0, 0.0)}}));
  EXPECT_EQ(cuts[1].lower, std::nextafter(-1.0, -2.0));
}

TEST(AddMirCuts, EveryCutHoldsAtTheIntegerPointsOfItsRow) {
  // Shifted lower bounds and negative coefficients: the cuts keep every point
  // of the row's integer set (z at both ends of its feasible range).
  Model model = mir_model({{{{0, -1.5}, {1, 0.75}}, -4.25, 2.5}}, -3, -1);
  const int cuts = add_mir_cuts(model, 64, nullptr);
  ASSERT_GT(cuts, 0);
  for (double x = -3; x <= 10; ++x) {
    for (double z = -1; z <= 10; z += 0.25) {
      const double activity = -1.5 * x + 0.75 * z;
      if (activity < -4.25 || activity > 2.5) continue;
      for (std::size_t r = 1; r < model.row_lower.size(); ++r) {
        double cut = 0;
        for (std::int64_t k = model.A.row_ptr[r]; k < model.A.row_ptr[r + 1]; ++k)
          cut += model.A.values[k] * (model.A.col_idx[k] == 0 ? x : z);
        EXPECT_GE(cut, model.row_lower[r]) << x << " " << z;
      }
    }
  }
}

TEST(AddMirCuts, PointsDuplicatesNamesAndRefusals) {
  const Row row{{{0, 1}, {1, 0.5}}, 1.5, kInf};
  // The LP point (1, 1) violates the cut x + z >= 2 by 0; (0.5, 1) by 0.5.
  for (const auto& [point, expected] :
       {std::pair{std::vector<double>{1, 1}, 0}, std::pair{std::vector<double>{0.5, 1}, 1},
        std::pair{std::vector<double>{0.5, kInf}, 0}}) {
    Model model = mir_model({row});
    EXPECT_EQ(add_mir_cuts(model, 64, &point), expected) << point[0] << " " << point[1];
  }

  // An existing row equal to the cut, and one carrying the cut's name.
  Model twice = mir_model({row, {{{0, kAboveOne}, {1, kAboveOne}}, kBelowTwo, kInf}});
  EXPECT_EQ(add_mir_cuts(twice, 64, nullptr), 0);
  Model named = mir_model({row, {{}, -kInf, kInf}});
  named.row_names[1] = "movarek_mir_2";
  ASSERT_EQ(add_mir_cuts(named, 64, nullptr), 1);
  EXPECT_EQ(named.row_names[2], "movarek_mir_2_");

  Model none = mir_model({row});
  EXPECT_EQ(add_mir_cuts(none, 0, nullptr), 0);
  EXPECT_EQ(none.row_lower.size(), 1u);
  const std::vector<double> long_point{0, 0, 0};
  testing::expect_error([&] { add_mir_cuts(none, 0, &long_point); },
                        "MIR separation point dimension mismatch");
}

}  // namespace
}  // namespace movarek
