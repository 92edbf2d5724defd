#include "mip/cuts/cut_family.hpp"

#include <gtest/gtest.h>

#include <random>

#include "mip/integer_models.hpp"

namespace movarek {
namespace {

// A point inside the column bounds (within the listing box), fractional.
std::vector<double> random_point(const Model& model, std::mt19937_64& rng) {
  std::vector<double> x(model.c.size());
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double lo = std::max(model.col_lower[j], testing::kBoxLow);
    const double hi = std::min(model.col_upper[j], testing::kBoxHigh);
    x[j] = lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(rng);
  }
  return x;
}

// Runs `calls` on a copy of the model and checks every appended row at every
// feasible point; returns the number of rows appended.
template <std::size_t N>
std::int64_t check_cuts(const testing::SmallModel& s, const std::array<CutFamilyCall, N>& calls,
                        const std::vector<double>* point,
                        const std::vector<std::vector<double>>& feasible, int trial) {
  Model model = s.model;
  const std::size_t first = model.row_lower.size();
  const std::int64_t added = run_cut_families(calls, model, point);
  EXPECT_EQ(static_cast<std::int64_t>(model.row_lower.size() - first), added);
  for (const auto& x : feasible)
    for (std::size_t r = first; r < model.row_lower.size(); ++r)
      if (!testing::row_holds(model, r, x, 1e-12)) {
        ADD_FAILURE() << "trial " << trial << ": row " << model.row_names[r]
                      << " cuts off a feasible point";
        return added;
      }
  return added;
}

// The check that matters most: a cut that removes an integer-feasible point
// makes the search report a wrong optimum. Every family alone, with and
// without a separation point, and the root and node sequences.
TEST(CutFamilies, NoCutRemovesAFeasiblePoint) {
  std::mt19937_64 rng(2024);
  std::int64_t binary = 0, lattice = 0, mir = 0, sequences = 0;
  for (int trial = 0; trial < 20000 / testing::kModelShare; ++trial) {
    const testing::SmallModel s = testing::random_small_model(rng);
    std::vector<std::vector<double>> feasible;
    testing::for_each_feasible_point(s, s.model.col_lower, s.model.col_upper,
                                     [&](const auto& x) { feasible.push_back(x); });
    const std::vector<double> point = random_point(s.model, rng);
    binary += check_cuts(s, std::array{kRootCutFamilies[0]}, nullptr, feasible, trial);
    lattice += check_cuts(s, std::array{kRootCutFamilies[1]}, nullptr, feasible, trial);
    lattice += check_cuts(s, std::array{kNodeCutFamilies[0]}, &point, feasible, trial);
    mir += check_cuts(s, std::array{kRootCutFamilies[2]}, nullptr, feasible, trial);
    mir += check_cuts(s, std::array{kNodeCutFamilies[1]}, &point, feasible, trial);
    sequences += check_cuts(s, kRootCutFamilies, nullptr, feasible, trial);
    sequences += check_cuts(s, kNodeCutFamilies, &point, feasible, trial);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(binary, 2500 / testing::kModelShare);
  EXPECT_GT(lattice, 8000 / testing::kModelShare);
  EXPECT_GT(mir, 10000 / testing::kModelShare);
  EXPECT_GT(sequences, 20000 / testing::kModelShare);
}

TEST(CutFamilies, BinaryCutsIgnoreThePoint) {
  testing::SmallModel s;
  std::mt19937_64 rng(1);
  do s = testing::random_small_model(rng);
  while ([&] {
    Model copy = s.model;
    return add_binary_cuts(copy, 64) == 0;
  }());
  Model with = s.model, without = s.model;
  const std::vector<double> point(1, 0.0);  // not even of the right length
  EXPECT_EQ(binary_cut_family(with, 64, &point), add_binary_cuts(without, 64));
  EXPECT_EQ(with.A.values, without.A.values);
}

}  // namespace
}  // namespace movarek
