/*
 * Checks that a PoolSeparator, built once from a model's continuous relaxation and its variable
 * types, returns exactly the cuts that separate_on_copy returns at the same point.
 * compare_at_points draws random points, runs both, compares every field bit for bit and counts
 * the cuts found. Each test then asserts a minimum count, so that agreement on empty cut lists
 * cannot pass alone. The cases are random small models, a hand-built model with duplicate and
 * related rows, a matrix stored with descending columns, a point of the wrong length and a set of
 * MIPLIB files.
 */
#include "mip/pool_separation.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "mip/integer_models.hpp"
#include "movarek/formats.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {


// Compares object representations rather than using ==, so 0.0 and -0.0 differ and a NaN matches
// only a NaN with the same bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The separator's cuts equal the plain road's, every value bit for bit.
void expect_same_cuts(const std::vector<PoolCut>& fast, const std::vector<PoolCut>& plain,
                      const std::string& label) {
  // ASSERT ends the helper on a size mismatch, because the loops below index plain by positions
  // taken from fast.
  ASSERT_EQ(fast.size(), plain.size()) << label;
  for (std::size_t k = 0; k < fast.size(); ++k) {
    ASSERT_EQ(fast[k].terms.size(), plain[k].terms.size()) << label;
    for (std::size_t t = 0; t < fast[k].terms.size(); ++t) {
      EXPECT_EQ(fast[k].terms[t].first, plain[k].terms[t].first) << label;
      EXPECT_TRUE(same_bits(fast[k].terms[t].second, plain[k].terms[t].second)) << label;
    }
    EXPECT_TRUE(same_bits(fast[k].lower, plain[k].lower)) << label;
    EXPECT_TRUE(same_bits(fast[k].upper, plain[k].upper)) << label;
    EXPECT_TRUE(same_bits(fast[k].efficacy, plain[k].efficacy)) << label;
    // Age and uses are checked on the separator's cuts alone; a freshly separated cut must have
    // both at zero.
    EXPECT_EQ(fast[k].age, 0);
    EXPECT_EQ(fast[k].uses, 0);
  }
}

// Only the types are reset; integrality reaches the separator solely through the var_types
// argument passed beside this copy.
Model relaxation_of(const Model& model) {
  Model relaxation = model;
  relaxation.var_types.assign(model.c.size(), VarType::continuous);
  return relaxation;
}

// Each coordinate is uniform within the column box clipped to [-spread, spread], so infinite
// bounds still give finite points; about one coordinate in four is then rounded to an integer.
std::vector<double> random_point(const Model& model, std::mt19937_64& rng, double spread) {
  std::vector<double> x(model.c.size());
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double lo = std::max(model.col_lower[j], -spread);
    const double hi = std::min(model.col_upper[j], spread);
    x[j] = lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(rng);
    if (rng() % 4 == 0) x[j] = std::round(x[j]);
  }
  return x;
}

// Counts of cuts found, to make sure the comparison is not vacuous.
struct Found {
  std::size_t cuts = 0;
  std::size_t points = 0;
};

Found compare_at_points(const Model& model, std::mt19937_64& rng, int points, double spread,
                        const std::string& label) {
  const Model relaxation = relaxation_of(model);
  // One separator serves every point of the loop, so whatever it prepares from the relaxation must
  // not depend on x.
  const PoolSeparator separator(relaxation, model.var_types);
  Found found;
  for (int p = 0; p < points; ++p) {
    const std::vector<double> x = random_point(model, rng, spread);
    const std::vector<PoolCut> plain = separate_on_copy(relaxation, model.var_types, x);
    expect_same_cuts(separator.separate(x), plain, label);
    found.cuts += plain.size();
    // points counts only the points where the reference found at least one cut.
    found.points += plain.empty() ? 0 : 1;
  }
  return found;
}

TEST(PoolSeparator, MatchesThePlainRoadOnSmallModels) {
  std::mt19937_64 rng(107);
  Found found;
  // 600 trials of 6 points give 3600 points, of which more than 300 must yield a cut.
  for (int trial = 0; trial < 600; ++trial) {
    const Model model = testing::random_small_model(rng).model;
    const Found f = compare_at_points(model, rng, 6, 5.0, "trial " + std::to_string(trial));
    found.cuts += f.cuts;
    found.points += f.points;
  }
  EXPECT_GT(found.points, 300u);
}

TEST(PoolSeparator, DuplicateRowsAndLatticeRowsAsMirSources) {
  // Identical rows (one lattice cut, one MIR cut per side), a row equal to
  // another's lattice cut, a lattice cut whose own MIR cuts count, and more
  // candidates than the limits take.
  testing::ModelBuilder b;
  // Four integer columns in [0, 6], the last with cost -1, then a continuous column 4 in [0, 3].
  for (int j = 0; j < 4; ++j) b.column(0, j == 3 ? -1.0 : 0.0, 6, 0, VarType::integer);
  b.column(0, 0, 3);
  b.row({{0, 2}, {1, 4}}, 1, 7);
  b.row({{0, 2}, {1, 4}}, 1, 7);
  // This row is row 96 divided by 2 and rounded inward: 2x0 + 4x1 in [1, 7] becomes x0 + 2x1 in
  // [0.5, 3.5], then [1, 3].
  b.row({{0, 1}, {1, 2}}, 1, 3);
  b.row({{0, 3}, {2, 6}, {3, 3}}, -2, 5);
  // Twelve rows mixing an integer column with continuous column 4 under fractional bounds; for k =
  // 0 the row is 2x0 + 0.5x4 in [0.5, 9.5].
  for (int k = 0; k < 12; ++k) b.row({{k % 4, 2.0 + k}, {4, 0.5 + k}}, 0.5 + k / 3.0, 9.5 + k);
  // Twelve rows over two adjacent integer columns; for k = 0 the row is 2x0 + 4x1 in [-3, 7].
  for (int k = 0; k < 12; ++k) b.row({{k % 4, 2.0 * (k + 1)}, {(k + 1) % 4, 4.0}}, -3, 7 + k);
  const Model model = b.build();
  std::mt19937_64 rng(3);
  const Found found = compare_at_points(model, rng, 200, 6.0, "duplicates");
  // 200 points must give more than 2000 cuts, more than ten per point on average.
  EXPECT_GT(found.cuts, 2000u);
}

TEST(PoolSeparator, AMatrixOutsideCanonicalFormGoesThePlainWay) {
  Model model = testing::lattice_example(5);
  // The stored entries now list the higher column first, so the row is no longer sorted, and the
  // separator's cuts must still equal the reference.
  model.A.col_idx = {1, 0};  // descending columns in the row
  model.A.values = {4, 2};
  std::mt19937_64 rng(5);
  const Found found = compare_at_points(model, rng, 20, 5.0, "unsorted");
  EXPECT_GT(found.cuts, 0u);
}

TEST(PoolSeparator, APointOfTheWrongLengthIsRefused) {
  const Model model = testing::lattice_example(5);
  const PoolSeparator separator(relaxation_of(model), model.var_types);
  // Three coordinates do not match the model's column count, and expect_error matches the message
  // text given here.
  testing::expect_error([&] { separator.separate({1.0, 2.0, 3.0}); }, "Lattice cut point dimensions");
}

TEST(PoolSeparator, MatchesThePlainRoadOnMiplibModels) {
  PELMORIX_REQUIRE_DATA();
  std::mt19937_64 rng(11);
  std::size_t cuts = 0;
  for (const char* name : {"p0033", "p0201", "misc03", "stein27", "egout", "vpm1", "lseu"}) {
    const Model model = read_model((testing::data_dir() / "miplib" / (std::string(name) + ".mps")).string());
    // Eight points per file within a spread of 50; the total over all seven files must exceed 8.
    cuts += compare_at_points(model, rng, 8, 50.0, name).cuts;
  }
  EXPECT_GT(cuts, 8u);
}

}  // namespace
}  // namespace movarek
