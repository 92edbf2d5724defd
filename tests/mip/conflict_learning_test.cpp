#include "mip/conflict_learning.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <random>

#include "mip/conflicts.hpp"
#include "mip/integer_models.hpp"
#include "mip/propagation.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The search state conflict learning works on, for one model.
struct Search {
  explicit Search(Model m)
      : model(std::move(m)), root_lb(model.col_lower), root_ub(model.col_upper) {}

  Model model;
  std::vector<double> root_lb;
  std::vector<double> root_ub;
  Options options;
  SearchPools pools;
  Result result;

  void learn(const std::vector<double>& lb, const std::vector<double>& ub) {
    learn_node_conflict({model, root_lb, root_ub, options, SolveClock::now(), pools, result}, lb,
                        ub);
  }
};

// x + y <= 5 over integers in [0, 10], z integer in [0, 5] outside the row.
Model integer_knapsack() {
  testing::ModelBuilder b;
  for (int j = 0; j < 3; ++j) b.column(0, 0, j == 2 ? 5 : 10, 0, VarType::integer);
  b.row({{0, 1}, {1, 1}}, -kInf, 5);
  return b.build();
}

BoundLiteral at_least(std::int64_t j, double v) { return {j, true, v}; }

bool same(const BoundConflict& a, const BoundConflict& b) {
  return bound_conflict_includes(a, b) && bound_conflict_includes(b, a) && a.size() == b.size();
}

TEST(LearnNodeConflict, BoundConflictIsProvenMinimisedAndSorted) {
  struct Case {
    const char* label;
    std::vector<double> lb, ub;
    BoundConflict learned;  // empty: nothing learned
  };
  const Case cases[] = {
      {"both needed", {4, 3, 0}, {10, 10, 5}, {at_least(0, 4), at_least(1, 3)}},
      {"irrelevant literal deleted", {4, 3, 1}, {10, 10, 5}, {at_least(0, 4), at_least(1, 3)}},
      {"upper literal kept apart", {4, 3, 0}, {10, 10, 4},
       {at_least(0, 4), at_least(1, 3)}},
      {"not provable", {3, 2, 0}, {10, 10, 5}, {}},
  };
  for (const Case& c : cases) {
    Search s{integer_knapsack()};
    s.learn(c.lb, c.ub);
    if (c.learned.empty()) {
      EXPECT_TRUE(s.pools.bound_conflicts.empty()) << c.label;
      EXPECT_EQ(s.result.bound_conflicts_learned, 0) << c.label;
      continue;
    }
    ASSERT_EQ(s.pools.bound_conflicts.size(), 1u) << c.label;
    EXPECT_TRUE(same(s.pools.bound_conflicts[0], c.learned)) << c.label;
    EXPECT_EQ(s.result.bound_conflicts_learned, 1) << c.label;
    EXPECT_TRUE(s.pools.binary_conflicts.empty()) << c.label;
  }
}

TEST(LearnNodeConflict, AStopOrTheTimeLimitFilesTheConflictUnminimised) {
  for (const bool by_token : {true, false}) {
    Search s{integer_knapsack()};
    if (by_token)
      s.options.cancel_token = std::make_shared<std::atomic<bool>>(true);
    else
      s.options.time_limit = 0.0;
    s.learn({4, 3, 1}, {10, 10, 5});
    ASSERT_EQ(s.pools.bound_conflicts.size(), 1u);
    EXPECT_TRUE(same(s.pools.bound_conflicts[0],
                     {at_least(0, 4), at_least(1, 3), at_least(2, 1)}));
  }
}

TEST(LearnNodeConflict, AtMost256Literals) {
  for (const int columns : {128, 129}) {
    testing::ModelBuilder b;
    std::vector<std::pair<std::int64_t, double>> terms;
    for (int j = 0; j < columns; ++j) terms.emplace_back(b.column(0, 0, 10, 0, VarType::integer), 1);
    b.row(terms, -kInf, 10);
    Search s{b.build()};
    // Every column raised to 1 and lowered to 5: two literals each, but the
    // last column of the 129 only raised.
    std::vector<double> lb(columns, 1.0), ub(columns, 5.0);
    if (columns == 129) ub.back() = 10.0;
    s.learn(lb, ub);
    if (columns == 128) {
      ASSERT_EQ(s.pools.bound_conflicts.size(), 1u);
      EXPECT_EQ(s.pools.bound_conflicts[0].size(), 256u - 16u);  // 16 deletions succeed
    } else {
      EXPECT_TRUE(s.pools.bound_conflicts.empty());
    }
  }
}

// a + b <= 1 over binaries, c and d binaries outside every row.
Model binary_pair(int padding = 0) {
  testing::ModelBuilder b;
  for (int j = 0; j < 4; ++j) b.column(0, 0, 1, 0, VarType::binary);
  std::vector<std::pair<std::int64_t, double>> pad;
  for (int j = 0; j < padding; ++j) pad.emplace_back(b.column(0, 0, 1), 1.0);
  b.row({{0, 1}, {1, 1}}, -kInf, 1);
  if (padding > 0) b.row(pad, -kInf, kInf);
  return b.build();
}

TEST(LearnNodeConflict, BinaryFixingsAloneGiveOnlyABinaryConflict) {
  Search s{binary_pair()};
  s.learn({1, 1, 1, 0}, {1, 1, 1, 0});
  EXPECT_TRUE(s.pools.bound_conflicts.empty());
  EXPECT_EQ(s.pools.binary_conflicts, (std::vector<BinaryConflict>{{{0, 1}, {1, 1}}}));
  EXPECT_EQ(s.result.conflicts_learned, 1);

  // A conflict already included in the new one: pool and counter unchanged.
  s.learn({1, 1, 0, 0}, {1, 1, 0, 0});
  EXPECT_EQ(s.pools.binary_conflicts.size(), 1u);
  EXPECT_EQ(s.result.conflicts_learned, 1);
}

TEST(LearnNodeConflict, BinaryFixingsWithoutOtherChangesNeedNoProof) {
  // The relaxation said infeasible; propagation cannot show it, and without
  // other changes the fixings are filed as they are.
  Search s{binary_pair()};
  s.learn({0, 0, 1, 1}, {0, 0, 1, 1});
  EXPECT_EQ(s.pools.binary_conflicts,
            (std::vector<BinaryConflict>{{{0, 0}, {1, 0}, {2, 1}, {3, 1}}}));
  // With an integer change beside them the fixings must be proven.
  testing::ModelBuilder b;
  b.column(0, 0, 1, 0, VarType::binary);
  b.column(0, 0, 9, 0, VarType::integer);
  b.row({{0, 1}, {1, 1}}, -kInf, 20);
  Search t{b.build()};
  t.learn({1, 2}, {1, 9});
  EXPECT_TRUE(t.pools.binary_conflicts.empty());
  EXPECT_TRUE(t.pools.bound_conflicts.empty());
}

TEST(LearnNodeConflict, BinaryAttemptLimitDependsOnTheMatrixSize) {
  // Fixings a = b = c = d = 1 with a + b <= 1: 16 attempts shrink them to
  // {a, b}; with more than 100000 stored coefficients the 2 attempts (a, then
  // b) both fail and all four stay.
  Search small{binary_pair()};
  small.learn({1, 1, 1, 1}, {1, 1, 1, 1});
  EXPECT_EQ(small.pools.binary_conflicts, (std::vector<BinaryConflict>{{{0, 1}, {1, 1}}}));

  Search large{binary_pair(100000)};
  std::vector<double> lb = large.root_lb, ub = large.root_ub;
  for (int j = 0; j < 4; ++j) lb[j] = ub[j] = 1;
  large.learn(lb, ub);
  EXPECT_EQ(large.pools.binary_conflicts,
            (std::vector<BinaryConflict>{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}}));
}

TEST(LearnNodeConflict, CrossedBinaryBoundsRequireTheProof) {
  // x + w <= 1 and x - w + z <= 1 over binaries. A node with x = 1 and z = 1
  // fixed, w fixed to 0 and z's bounds then crossed [1, 0]: its fixings,
  // {x = 1, w = 0}, are not a conflict, since (1, 0, 0) is feasible. The
  // fixing that made the node infeasible is the crossed one, so the fixings
  // are filed only when propagation proves them.
  testing::ModelBuilder b;
  for (int j = 0; j < 3; ++j) b.column(0, 0, 1, 0, VarType::binary);
  b.row({{0, 1}, {1, 1}}, -kInf, 1);
  b.row({{0, 1}, {1, -1}, {2, 1}}, -kInf, 1);
  Search s{b.build()};
  s.learn({1, 0, 1}, {1, 0, 0});
  EXPECT_TRUE(s.pools.binary_conflicts.empty());
  EXPECT_EQ(s.result.conflicts_learned, 0);
  // Crossed bounds that the fixings do imply: the proof succeeds.
  s.learn({1, 1, 1}, {1, 1, 0});
  EXPECT_EQ(s.pools.binary_conflicts, (std::vector<BinaryConflict>{{{0, 1}, {1, 1}}}));
}

TEST(LearnNodeConflict, WrongBoundLengthsAreRefused) {
  Search s{integer_knapsack()};
  testing::expect_error([&] { s.learn({0, 0}, {10, 10}); }, "Node bounds dimension mismatch");
}

// Nodes found infeasible, by propagation or (standing in for the relaxation)
// by having no integer point at all: no learned conflict may hold at a
// feasible point of the model, and the pools' propagation keeps every
// feasible point of a node.
TEST(LearnNodeConflict, LearnedConflictsNeverExcludeAFeasiblePoint) {
  std::mt19937_64 rng(1704);
  std::int64_t bound_learned = 0;
  std::int64_t binary_learned = 0;
  for (int trial = 0; trial < 5000 / testing::kModelShare; ++trial) {
    const testing::SmallModel m = testing::random_small_model(rng);
    bool bounded = true;
    for (std::size_t j = 0; j < m.model.c.size(); ++j)
      bounded = bounded && std::isfinite(m.model.col_lower[j]) && std::isfinite(m.model.col_upper[j]);
    Search s{m.model};
    std::vector<std::vector<double>> feasible;
    testing::for_each_feasible_point(m, s.root_lb, s.root_ub,
                                     [&](const auto& x) { feasible.push_back(x); });

    for (int node = 0; node < 12; ++node) {
      std::vector<double> lb = s.root_lb, ub = s.root_ub;
      for (std::size_t j = 0; j < lb.size(); ++j) {
        if (m.model.var_types[j] == VarType::continuous || rng() % 2 == 0) continue;
        const double low = std::max(lb[j], testing::kBoxLow);
        const double high = std::min(ub[j], testing::kBoxHigh);
        const double v = low + static_cast<double>(rng() % static_cast<unsigned>(high - low + 1));
        if (m.model.var_types[j] == VarType::binary || rng() % 2 == 0)
          lb[j] = ub[j] = v;
        else
          (rng() % 2 ? lb[j] : ub[j]) = v;
      }
      // Conflict propagation keeps every feasible point of the node.
      std::vector<std::vector<double>> inside;
      testing::for_each_feasible_point(m, lb, ub, [&](const auto& x) { inside.push_back(x); });
      std::int64_t tightened = 0;
      const bool open =
          propagate_bound_conflicts(s.pools.bound_conflicts, m.model.var_types, lb, ub,
                                    tightened) &&
          propagate_binary_conflicts(s.pools.binary_conflicts, lb, ub, tightened);
      if (!open) {
        ASSERT_TRUE(inside.empty()) << "trial " << trial;
        continue;
      }
      for (const auto& x : inside)
        for (std::size_t j = 0; j < x.size(); ++j)
          ASSERT_TRUE(x[j] >= lb[j] && x[j] <= ub[j]) << "trial " << trial;
      if (!propagate_row_bounds(s.model, lb, ub, tightened))
        s.learn(lb, ub);
      else if (inside.empty() && bounded)
        s.learn(lb, ub);  // as after an infeasible relaxation
    }
    for (const auto& x : feasible) {
      for (const BoundConflict& c : s.pools.bound_conflicts) {
        bool all = true;
        for (const BoundLiteral& l : c)
          all = all && (l.lower ? x[l.variable] >= l.value : x[l.variable] <= l.value);
        ASSERT_FALSE(all) << "trial " << trial;
      }
      for (const BinaryConflict& c : s.pools.binary_conflicts) {
        bool all = true;
        for (const auto& [j, v] : c) all = all && x[j] == v;
        ASSERT_FALSE(all) << "trial " << trial;
      }
    }
    bound_learned += s.result.bound_conflicts_learned;
    binary_learned += s.result.conflicts_learned;
  }
  EXPECT_GT(bound_learned, 300 / testing::kModelShare);
  EXPECT_GT(binary_learned, 300 / testing::kModelShare);
}

}  // namespace
}  // namespace movarek
