/*
 * Tests the conflict pools, which hold sorted bound literals and binary fixings. Covered are the
 * inclusion test between conflicts and filing into a pool that drops weaker entries and caps its
 * size. Also covered is propagation, which tightens node bounds so that no pooled conflict can
 * fully hold. A conflict is a set of literals that must not all be true at once. Propagation
 * returns false when a conflict already fully holds or when a tightening crosses the bounds.
 */
#include "mip/conflicts.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace movarek {
namespace {

// A literal is {variable, lower, value}: lower true means variable >= value, and false means
// variable <= value.
BoundLiteral at_least(std::int64_t j, double v) { return {j, true, v}; }
BoundLiteral at_most(std::int64_t j, double v) { return {j, false, v}; }

TEST(ConflictInclusion, MergeWalkOverSortedLiterals) {
  // The literals are listed in sort order, with at_most(0, 2) before at_least(0, 1), so inclusion
  // can be checked by a merge walk over both sorted lists.
  const BoundConflict big{at_most(0, 2), at_least(0, 1), at_least(3, 4), at_most(5, 0)};
  // includes(a, b) holds when every literal of a also appears in b, so the empty conflict is
  // included in every conflict.
  EXPECT_TRUE(bound_conflict_includes({at_least(0, 1), at_most(5, 0)}, big));
  EXPECT_TRUE(bound_conflict_includes({}, big));
  EXPECT_TRUE(bound_conflict_includes(big, big));
  EXPECT_FALSE(bound_conflict_includes({at_least(0, 2)}, big));  // other value
  EXPECT_FALSE(bound_conflict_includes({at_most(3, 4)}, big));   // other kind
  EXPECT_FALSE(bound_conflict_includes(big, {at_least(0, 1)}));

  const BinaryConflict fixings{{1, 0}, {4, 1}, {7, 1}};
  EXPECT_TRUE(binary_conflict_includes({{4, 1}, {7, 1}}, fixings));
  EXPECT_FALSE(binary_conflict_includes({{4, 0}}, fixings));
  EXPECT_FALSE(binary_conflict_includes({{2, 1}}, fixings));
}

TEST(ConflictInclusion, LiteralOrderIsVariableThenUpperBeforeLowerThenValue) {
  EXPECT_TRUE(bound_literal_before(at_least(0, 9), at_most(1, 0)));
  EXPECT_TRUE(bound_literal_before(at_most(2, 9), at_least(2, 0)));
  EXPECT_TRUE(bound_literal_before(at_least(2, 1), at_least(2, 3)));
  EXPECT_FALSE(bound_literal_before(at_least(2, 3), at_least(2, 3)));
}

// Pool states before and after filing one conflict.
TEST(ConflictPool, FilingKeepsThePoolFreeOfWeakerConflicts) {
  using Pool = std::vector<BinaryConflict>;
  struct Case {
    const char* label;
    Pool pool;
    BinaryConflict conflict;
    bool filed;
    Pool after;
  };
  // If a pool entry is included in the new conflict, the new one is redundant and nothing is
  // filed. Otherwise every entry that includes the new one is removed before it is appended. In
  // the third case both entries containing (2, 1) go, and {(4, 0)} keeps its place.
  const Case cases[] = {
      {"stronger one present", {{{1, 1}}, {{2, 0}, {3, 1}}}, {{1, 1}, {5, 0}}, false,
       {{{1, 1}}, {{2, 0}, {3, 1}}}},
      {"equal one present", {{{2, 0}, {3, 1}}}, {{2, 0}, {3, 1}}, false, {{{2, 0}, {3, 1}}}},
      {"weaker ones go, order kept",
       {{{1, 1}, {2, 1}}, {{4, 0}}, {{2, 1}, {6, 0}}},
       {{2, 1}},
       true,
       {{{4, 0}}, {{2, 1}}}},
      {"unrelated appended", {{{1, 1}}}, {{1, 0}}, true, {{{1, 1}}, {{1, 0}}}},
  };
  for (const Case& c : cases) {
    Pool pool = c.pool;
    EXPECT_EQ(file_binary_conflict(pool, c.conflict), c.filed) << c.label;
    EXPECT_EQ(pool, c.after) << c.label;
  }
}

TEST(ConflictPool, TheConflictPastCapacityPushesOutTheOldest) {
  std::vector<BoundConflict> pool;
  for (int k = 0; k < 128; ++k) EXPECT_TRUE(file_bound_conflict(pool, {at_least(k, 1)}));
  EXPECT_EQ(pool.size(), 128u);
  // The 129th filing evicts the oldest entry, variable 0, so the pool now starts at variable 1.
  EXPECT_TRUE(file_bound_conflict(pool, {at_least(500, 1)}));
  ASSERT_EQ(pool.size(), 128u);
  EXPECT_EQ(pool.front()[0].variable, 1);
  EXPECT_EQ(pool.back()[0].variable, 500);
}

struct Bounds {
  std::vector<double> lb, ub;
};

TEST(BoundConflictPropagation, WorkedExamples) {
  // {x >= 3, y <= 1}; x in [0, 10].
  const std::vector<BoundConflict> pool{{at_least(0, 3), at_most(1, 1)}};
  struct Case {
    const char* label;
    VarType x_type;
    Bounds before;
    bool feasible;
    Bounds after;
    std::int64_t tightened;
  };
  // y <= 1 holds whenever ub[1] is 1, so x >= 3 must fail: integer x gets ub 2, while continuous x
  // can only get ub 3. With lb[1] = 2 the y literal is false and nothing changes. With lb[0] = 3
  // both literals hold and the node is infeasible. With lb[0] = 2.5 the new ub 2 is written and
  // counted, then crosses the lower bound.
  const Case cases[] = {
      {"integer x: ub 2", VarType::integer, {{0, 0}, {10, 1}}, true, {{0, 0}, {2, 1}}, 1},
      {"continuous x: ub 3", VarType::continuous, {{0, 0}, {10, 1}}, true, {{0, 0}, {3, 1}}, 1},
      {"y literal false", VarType::integer, {{0, 2}, {10, 5}}, true, {{0, 2}, {10, 5}}, 0},
      {"both hold", VarType::integer, {{3, 0}, {10, 1}}, false, {{3, 0}, {10, 1}}, 0},
      {"negation crosses", VarType::integer, {{2.5, 0}, {10, 1}}, false, {{2.5, 0}, {2, 1}}, 1},
  };
  for (const Case& c : cases) {
    Bounds b = c.before;
    std::int64_t tightened = 0;
    const std::vector<VarType> types{c.x_type, VarType::integer};
    EXPECT_EQ(propagate_bound_conflicts(pool, types, b.lb, b.ub, tightened), c.feasible)
        << c.label;
    EXPECT_EQ(b.lb, c.after.lb) << c.label;
    EXPECT_EQ(b.ub, c.after.ub) << c.label;
    EXPECT_EQ(tightened, c.tightened) << c.label;
  }
}

TEST(BoundConflictPropagation, ChainsOverPassesAndKeepsFractionalValues) {
  // {x <= 4, y >= 2.5}: y fixed above 2.5 forces x >= 4 (continuous x keeps
  // the value); then {x >= 4, z >= 1} lowers integer z to 0.
  const std::vector<BoundConflict> pool{{at_least(0, 4), at_least(2, 1)},
                                        {at_most(0, 4), at_least(1, 2.5)}};
  const std::vector<VarType> types{VarType::continuous, VarType::continuous, VarType::integer};
  std::vector<double> lb{0, 3, 0}, ub{10, 3, 5};
  std::int64_t tightened = 0;
  // The first conflict only fires after the second has raised x to 4, so reaching z takes another
  // pass over the pool.
  EXPECT_TRUE(propagate_bound_conflicts(pool, types, lb, ub, tightened));
  EXPECT_EQ(lb, (std::vector<double>{4, 3, 0}));
  EXPECT_EQ(ub, (std::vector<double>{10, 3, 0}));
  EXPECT_EQ(tightened, 2);
}

TEST(BinaryConflictPropagation, WorkedExamples) {
  const std::vector<BinaryConflict> pool{{{0, 1}, {1, 1}}};
  struct Case {
    const char* label;
    std::vector<BinaryConflict> pool;
    Bounds before;
    bool feasible;
    Bounds after;
    std::int64_t tightened;
  };
  // A value-0 literal is negated by raising the lower bound to 1. An empty conflict has no literal
  // that can be made false, so it makes any node infeasible.
  const Case cases[] = {
      {"y fixed to 1: x to 0", pool, {{0, 1}, {1, 1}}, true, {{0, 1}, {0, 1}}, 1},
      {"both fixed to 1", pool, {{1, 1}, {1, 1}}, false, {{1, 1}, {1, 1}}, 0},
      {"x at 0: nothing", pool, {{0, 0}, {0, 1}}, true, {{0, 0}, {0, 1}}, 0},
      {"value 0 literal raises", {{{0, 0}, {1, 1}}}, {{0, 1}, {1, 1}}, true, {{1, 1}, {1, 1}}, 1},
      {"empty pool", {}, {{1, 1}, {1, 1}}, true, {{1, 1}, {1, 1}}, 0},
      {"empty conflict", {{}}, {{0, 0}, {1, 1}}, false, {{0, 0}, {1, 1}}, 0},
  };
  for (const Case& c : cases) {
    Bounds b = c.before;
    std::int64_t tightened = 0;
    EXPECT_EQ(propagate_binary_conflicts(c.pool, b.lb, b.ub, tightened), c.feasible) << c.label;
    EXPECT_EQ(b.lb, c.after.lb) << c.label;
    EXPECT_EQ(b.ub, c.after.ub) << c.label;
    EXPECT_EQ(tightened, c.tightened) << c.label;
  }
}

TEST(ConflictPropagation, MalformedInputIsRefusedBeforeAnyChange) {
  std::vector<double> lb{0, 0}, ub{1, 1};
  std::int64_t tightened = 0;
  const std::vector<VarType> types{VarType::binary, VarType::binary};
  testing::expect_error(
      [&] {
        // The first conflict alone could tighten column 0, yet the checks below find the bounds
        // and the counter unchanged, so validation comes before any change.
        propagate_bound_conflicts({{at_least(0, 1)}, {at_least(2, 1)}}, types, lb, ub, tightened);
      },
      "Conflict variable out of range");
  testing::expect_error(
      [&] { propagate_binary_conflicts({{{0, 1}}, {{-1, 1}}}, lb, ub, tightened); },
      "Conflict variable out of range");
  // Types of length 1 are passed against bounds of length 2.
  testing::expect_error(
      [&] { propagate_bound_conflicts({}, {VarType::binary}, lb, ub, tightened); },
      "Conflict bound vectors dimension mismatch");
  std::vector<double> short_ub{1};
  testing::expect_error([&] { propagate_binary_conflicts({}, lb, short_ub, tightened); },
                        "Conflict bound vectors dimension mismatch");
  EXPECT_EQ(lb, (std::vector<double>{0, 0}));
  EXPECT_EQ(ub, (std::vector<double>{1, 1}));
  EXPECT_EQ(tightened, 0);
}

}  // namespace
}  // namespace movarek
