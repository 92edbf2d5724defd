/*
 * Tests the cut pool: efficacy scoring at a point, ageing that drops stale cuts, offering new cuts
 * with duplicate rejection and eviction when full, choosing the rows sent to a node, and copying
 * rows into a model's matrix. The helpers cut and tagged build PoolCut values directly, and tags
 * reads back each cut's first column so a test can follow which cuts survived and in what order.
 */
#include "mip/cut_pool.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mip/integer_models.hpp"
#include "mip/pool_separation.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using Terms = std::vector<std::pair<std::int64_t, double>>;

PoolCut cut(Terms terms, double lower, double upper, double efficacy = 0.0,
            std::int32_t age = 0, std::int32_t uses = 0) {
  PoolCut c;
  c.terms = std::move(terms);
  c.lower = lower;
  c.upper = upper;
  c.efficacy = efficacy;
  c.age = age;
  c.uses = uses;
  return c;
}

// A pool cut identified by its one column.
PoolCut tagged(std::int64_t tag, double efficacy, std::int32_t age = 0) {
  // The single term x_tag <= 0 gives tagged cuts with different tags different terms, so
  // offer_pool_cut never treats them as duplicates of each other.
  return cut({{tag, 1.0}}, -kInf, 0.0, efficacy, age);
}
std::vector<std::int64_t> tags(const std::vector<PoolCut>& pool) {
  std::vector<std::int64_t> out;
  // at(0) throws on a cut with no terms, so tags only suits pools built from tagged cuts.
  for (const PoolCut& c : pool) out.push_back(c.terms.at(0).first);
  return out;
}

TEST(CutEfficacy, ViolationOverTheNormFlooredAtOne) {
  const std::vector<double> x{1.0, 2.0};
  struct Case {
    const char* label;
    PoolCut cut;
    double efficacy;
  };
  // At x = (1, 2) the activity 3x + 4y is 11. For example, the lower side 16 is missed by 5, and 5
  // over the norm 5 gives 1. For 0.5x >= 1.5 the gap of 1 is divided by the norm 0.5 floored up to
  // 1.
  const Case cases[] = {
      {"3x + 4y <= 1: 10 above, norm 5", cut({{0, 3}, {1, 4}}, -kInf, 1), 2.0},
      {"lower side", cut({{0, 3}, {1, 4}}, 16, kInf), 1.0},
      {"satisfied", cut({{0, 3}, {1, 4}}, 0, 11), 0.0},
      {"norm below 1", cut({{0, 0.5}}, 1.5, kInf), 1.0},
      {"no terms", cut({}, 2, kInf), 2.0},
      {"no bounds", cut({{0, 1}}, -kInf, kInf), 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_efficacy(c.cut, x), c.efficacy) << c.label;
  testing::expect_error([&] { cut_efficacy(cut({{2, 1}}, 0, 1), x); },
                        "Pool cut column out of range");
}

// Pool states before and after one ageing step at x = (1e-7).
TEST(CutPool, AgeingResetsAndRemoves) {
  struct Case {
    const char* label;
    double upper;  // the cut x <= upper has efficacy max(1e-7 - upper, 0)
    std::int32_t age;
    bool kept;
    std::int32_t age_after;
  };
  // Read together, the cases give the rule: efficacy strictly above 1e-7 resets the age to 0,
  // otherwise the age grows by one, and a cut is removed once its age passes 10.
  const Case cases[] = {
      {"violated by more than 1e-7", -1e-7, 7, true, 0},
      {"efficacy exactly 1e-7 ages", 0.0, 3, true, 4},
      {"age 10 stays at 9 + 1", 1.0, 9, true, 10},
      {"age 11 goes", 1.0, 10, false, 0},
  };
  const std::vector<double> x{1e-7};
  for (const Case& c : cases) {
    std::vector<PoolCut> pool{cut({{0, 1}}, -kInf, c.upper, 0, c.age), tagged(0, 0, 0)};
    // Raising the companion's bound to 1 leaves it satisfied at 1e-7, so in every case it just
    // ages from 0 to 1.
    pool[1].upper = 1.0;
    age_cut_pool(pool, x);
    ASSERT_EQ(pool.size(), c.kept ? 2u : 1u) << c.label;
    if (c.kept) {
      EXPECT_EQ(pool[0].age, c.age_after) << c.label;
    }
    EXPECT_EQ(pool.back().age, 1) << c.label;  // the satisfied companion ages too
  }
}

TEST(CutPool, OfferDropsDuplicatesAndEvictsTheFirstLeastEfficient) {
  std::vector<PoolCut> pool;
  // Cuts 3, 8, 13, ... get efficacy 0.25 and the rest 1 + k, so the pool of 64 is full and its
  // lowest efficacy occurs more than once.
  for (int k = 0; k < 64; ++k) pool.push_back(tagged(k, k % 5 == 3 ? 0.25 : 1.0 + k));
  // It is rejected even though its efficacy of 99 is the highest, so efficacy plays no part in
  // spotting a duplicate.
  EXPECT_FALSE(offer_pool_cut(pool, tagged(10, 99.0)));  // equal terms and bounds
  EXPECT_EQ(pool.size(), 64u);
  EXPECT_TRUE(offer_pool_cut(pool, tagged(100, 0.5)));
  ASSERT_EQ(pool.size(), 64u);
  EXPECT_EQ(tags(pool)[3], 4);  // cut 3 (first of the 0.25 ones) is gone
  EXPECT_EQ(pool.back().terms[0].first, 100);
  // Bounds or coefficients that differ make a different cut.
  PoolCut other = tagged(10, 0.0);
  other.terms[0].second = 2.0;
  // It is accepted with efficacy 0, below every pooled cut; the cut evicted is cut 8, a pooled
  // cut, even though the newcomer scores lower.
  EXPECT_TRUE(offer_pool_cut(pool, other));
  // After cuts 3 and 8 leave, the first eight tags are 0, 1, 2, 4, 5, 6, 7, 9.
  EXPECT_EQ(tags(pool)[7], 9);  // cut 8, the next 0.25 one, went
}

TEST(CutPool, SelectionTakesSixteenByEfficacyAndAddsConflictRows) {
  std::vector<PoolCut> pool;
  const double efficacies[20] = {1, 5, 2, 5, 0, 3, 9, 1, 1, 4, 0, 6, 7, 2, 8, 1, 3, 0, 2, 5};
  for (int k = 0; k < 20; ++k) pool.push_back(tagged(k, efficacies[k]));
  // Each conflict lists (column, value) pairs that must not all hold at once; rows 16 and 17 check
  // how each one becomes a row.
  const std::vector<BinaryConflict> conflicts{{{3, 1}, {7, 0}}, {{1, 0}}};
  // select_node_rows sorts the pool itself by descending efficacy, as the check on pool shows, and
  // counts one use on each row it takes.
  const std::vector<PoolCut> rows = select_node_rows(pool, conflicts);

  const std::vector<std::int64_t> order{6, 14, 12, 11, 1, 3, 19, 9, 5, 16,
                                        2, 13, 18, 0, 7, 8, 15, 4, 10, 17};
  EXPECT_EQ(tags(pool), order);  // stable: ties in pool order
  ASSERT_EQ(rows.size(), 18u);
  // Order position 16 holds tag 15. It ties at efficacy 1 with tags 0, 7 and 8 but comes last in
  // pool order, so the stable sort leaves it out of the sixteen.
  for (std::size_t k = 0; k < 20; ++k) {
    EXPECT_EQ(pool[k].uses, k < 16 ? 1 : 0);
    if (k < 16) {
      EXPECT_EQ(rows[k].terms, pool[k].terms);
    }
  }
  // {x3 = 1, x7 = 0} gives -x3 + x7 >= 0; {x1 = 0} gives x1 >= 1.
  EXPECT_EQ(rows[16].terms, (Terms{{3, -1.0}, {7, 1.0}}));
  EXPECT_EQ(rows[16].lower, 0.0);
  EXPECT_EQ(rows[16].upper, kInf);
  EXPECT_EQ(rows[17].terms, (Terms{{1, 1.0}}));
  EXPECT_EQ(rows[17].lower, 1.0);
  EXPECT_EQ(rows[17].efficacy, 0.0);
  EXPECT_EQ(rows[17].uses, 0);
}

Model two_row_model() {
  testing::ModelBuilder b;
  for (int j = 0; j < 3; ++j) b.column(0, 0, 1);
  b.row({{0, 1}, {2, 1}}, -kInf, 1);
  b.row({{1, 2}}, 0, 4);
  return b.build();
}

TEST(AppendPoolRows, CanonicalRowsAreCopiedBehindTheMatrix) {
  Model model = two_row_model();
  // Taking the name the first appended row would get forces the unique-name rule, seen below as a
  // trailing underscore; in these cases the number in a generated name matches the new row's
  // index.
  model.row_names[1] = "pelmorix_pool_2";
  const std::vector<PoolCut> rows{cut({{0, 1}, {1, -1}}, 0, kInf),
                                  cut({{2, 0.5}}, -kInf, 3)};
  Model expected = model;
  append_pool_rows(model, rows);
  const Sparse built = Sparse::build(
      4, 3, {{0, 0, 1}, {0, 2, 1}, {1, 1, 2}, {2, 0, 1}, {2, 1, -1}, {3, 2, 0.5}});
  EXPECT_EQ(model.A.rows, built.rows);
  EXPECT_EQ(model.A.cols, built.cols);
  EXPECT_EQ(model.A.row_ptr, built.row_ptr);
  EXPECT_EQ(model.A.col_idx, built.col_idx);
  EXPECT_EQ(model.A.values, built.values);
  EXPECT_EQ(model.row_lower, (std::vector<double>{-kInf, 0, 0, -kInf}));
  EXPECT_EQ(model.row_upper, (std::vector<double>{1, 4, kInf, 3}));
  EXPECT_EQ(model.row_names[2], "pelmorix_pool_2_");
  EXPECT_EQ(model.row_names[3], "pelmorix_pool_3");
  EXPECT_NO_THROW(model.validate());

  append_pool_rows(expected, {});
  EXPECT_EQ(expected.row_lower.size(), 2u);
}

TEST(AppendPoolRows, RestoredRowsWithRepeatsOrZerosGoThroughTheBuild) {
  Model model = two_row_model();
  // Column 2 appears twice and column 1 has coefficient 0. The stored row is x0 + 2 x2: sorted by
  // column, with repeats summed and the zero dropped.
  append_pool_rows(model, {cut({{2, 1}, {0, 1}, {2, 1}, {1, 0}}, 0, kInf)});
  EXPECT_EQ(model.A.row_ptr, (std::vector<std::int64_t>{0, 2, 3, 5}));
  EXPECT_EQ(model.A.col_idx, (std::vector<std::int64_t>{0, 2, 1, 0, 2}));
  EXPECT_EQ(model.A.values, (std::vector<double>{1, 1, 2, 1, 2}));

  Model bad = two_row_model();
  testing::expect_error([&] { append_pool_rows(bad, {cut({{5, 1}}, 0, 1)}); },
                        "Invalid sparse entry");
  testing::expect_error([&] { append_pool_rows(bad, {cut({{0, kInf}}, 0, 1)}); },
                        "Invalid sparse entry");
}

TEST(CutPool, MaintenanceAgesThenOffersTheSeparatedCuts) {
  // The lattice cut x + 2y <= 3 at (1.5, 1).
  const Model input = testing::lattice_example(10);
  Model relaxation = input;
  relaxation.var_types.assign(2, VarType::continuous);
  const PoolSeparator separator(relaxation, input.var_types);

  std::vector<PoolCut> pool{cut({{1, 1.0}}, -kInf, 5, 0.0, 10)};  // satisfied, reaches age 11
  std::int64_t added = 0;
  const std::vector<double> x{1.5, 1.0};
  // Ageing runs first, so the old cut leaves at age 11 before the separated cut x + 2y <= 3 is
  // offered; added counts the cuts the pool accepted.
  maintain_cut_pool(pool, separator, x, added);
  ASSERT_GE(pool.size(), 1u);
  EXPECT_EQ(pool[0].terms, (Terms{{0, 1.0}, {1, 2.0}}));
  EXPECT_EQ(pool[0].upper, 3.0);
  EXPECT_EQ(pool[0].age, 0);
  // The activity 1.5 + 2 = 3.5 exceeds 3 by 0.5, divided by the norm sqrt(5); the expected value
  // is formed in long double and rounded once, and it must match bit for bit.
  EXPECT_EQ(pool[0].efficacy, static_cast<double>(0.5L / std::sqrt(5.0L)));
  EXPECT_EQ(pool.size(), 1u);
  EXPECT_EQ(added, 1);

  // The same point again: the candidate is a duplicate.
  maintain_cut_pool(pool, separator, x, added);
  // The pooled cut is violated again, so its age stays 0 and it is kept; the duplicate is rejected
  // and leaves added unchanged.
  EXPECT_EQ(pool.size(), 1u);
  EXPECT_EQ(added, 1);
}

}  // namespace
}  // namespace movarek
