/*
 * Tests BranchNode defaults, make_warm_start, and the pair compress_node and expand_node.
 * compress_node records each column whose lower or upper bound differs from the root as one entry
 * with both bounds. It then empties lb and ub and frees their storage, and it drops a child's warm
 * start above kWarmStartColumnLimit columns unless asked to keep it. expand_node starts from the
 * root bounds and applies the change list in order. Both functions throw on input that does not
 * fit the root and leave the node untouched. Copies of a node share one warm-start record.
 */
#include "mip/node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using testing::expect_error;

struct Root {
  std::vector<double> lb;
  std::vector<double> ub;
};

// n columns with bounds of every kind: [0, 1], [-inf, 5], [-3, +inf], free.
Root root_of(std::size_t n) {
  Root root{std::vector<double>(n), std::vector<double>(n)};
  for (std::size_t j = 0; j < n; ++j) {
    // For example, column 5 (5 % 4 = 1) gets [-inf, 5] and column 6 gets [-3, inf], which the
    // compression test then changes.
    root.lb[j] = j % 4 == 1 || j % 4 == 3 ? -kInf : (j % 4 == 2 ? -3.0 : 0.0);
    root.ub[j] = j % 4 == 2 || j % 4 == 3 ? kInf : (j % 4 == 1 ? 5.0 : 1.0);
  }
  return root;
}

// A node whose bounds equal the root's, so until a test edits it, compression records nothing.
BranchNode expanded(const Root& root) {
  BranchNode node;
  node.lb = root.lb;
  node.ub = root.ub;
  return node;
}

// A default node carries no warm start, yet warm_start_of still yields an empty record rather than
// failing.
TEST(BranchNode, DefaultsAreThoseOfTheRoot) {
  const BranchNode node;
  EXPECT_EQ(node.estimate, -kInf);
  EXPECT_EQ(node.bound, -kInf);
  EXPECT_EQ(node.id, 0u);
  EXPECT_EQ(node.depth, 0);
  EXPECT_EQ(node.branch_variable, -1);
  EXPECT_FALSE(node.branch_up);
  EXPECT_EQ(node.branch_distance, 0.0);
  EXPECT_EQ(node.parent_objective, kInf);
  EXPECT_EQ(node.warm_start, nullptr);
  EXPECT_TRUE(warm_start_of(node).x.empty());
  EXPECT_TRUE(warm_start_of(node).basis_fingerprint.empty());
}

// Only all-empty vectors together with an empty fingerprint give no record; any one non-empty part
// is enough to create one.
TEST(BranchNode, AWarmStartOfEmptyPartsIsNone) {
  EXPECT_EQ(make_warm_start({}, {}, {}, ""), nullptr);
  EXPECT_NE(make_warm_start({}, {}, {}, "f"), nullptr);
  EXPECT_EQ(make_warm_start({}, {0.5}, {}, "")->y, std::vector<double>{0.5});
}

// Compression keeps exactly the changed columns; expansion gives the bounds
// back bit for bit; the warm start stays up to 10000 columns, is dropped by a
// child above that and kept by the root at any size.
TEST(BranchNode, CompressionRoundTripsAtTheWarmStartLimit) {
  // 10000 and 10001 columns straddle the warm-start limit: without keep, the first keeps its warm
  // start and the second drops it.
  for (const std::size_t n : {std::size_t{10000}, std::size_t{10001}}) {
    const Root root = root_of(n);
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(::testing::Message() << n << " columns, keep " << keep);
      BranchNode node = expanded(root);
      node.lb[0] = 1.0;           // fixed up
      node.ub[5] = 2.0;           // [-inf, 5] lowered
      node.lb[6] = -0.0;          // [-3, inf] raised to -0
      node.ub[n - 1] = 7.0;       // last column
      // Setting -inf over a root lower bound of -inf leaves column 1 unchanged, so it must not
      // appear in the list.
      node.lb[1] = -kInf;         // unchanged (equal infinities)
      node.warm_start = make_warm_start(std::vector<double>(n, 0.25), {1.0, -1.0}, {3, 1},
                                        "abc");
      const auto shared = node.warm_start;
      const std::vector<double> lb = node.lb, ub = node.ub;

      compress_node(node, root.lb, root.ub, keep);
      EXPECT_TRUE(node.lb.empty());
      EXPECT_TRUE(node.ub.empty());
      EXPECT_EQ(node.lb.capacity(), 0u);
      // Each changed column stores both bounds, including the unchanged one. Column n - 1 keeps
      // its root lower bound (0 for 10000, -inf for 9999), which is why lb[n - 1] is expected.
      EXPECT_EQ(node.changed, (std::vector<std::int64_t>{0, 5, 6, std::int64_t(n - 1)}));
      EXPECT_EQ(node.changed_lb, (std::vector<double>{1.0, -kInf, -0.0, lb[n - 1]}));
      EXPECT_EQ(node.changed_ub, (std::vector<double>{1.0, 2.0, kInf, 7.0}));
      const bool kept = n <= kWarmStartColumnLimit || keep;
      EXPECT_EQ(node.warm_start, kept ? shared : nullptr);

      expand_node(node, root.lb, root.ub);
      EXPECT_EQ(node.lb, lb);
      EXPECT_EQ(node.ub, ub);
      // Expansion must keep the sign of -0.0 even though compression compares it equal to 0.
      EXPECT_TRUE(std::signbit(node.lb[6]));
      // The change lists stay until the next compression.
      EXPECT_EQ(node.changed.size(), 4u);
    }
  }
}

TEST(BranchNode, ANodeAtTheRootBoundsHasNoChanges) {
  const Root root = root_of(9);
  BranchNode node = expanded(root);
  node.lb[4] = -0.0;  // -0 equals 0
  // Compression rebuilds the lists from scratch, so stale entries vanish. -0.0 against a root
  // lower bound of 0 counts as no change.
  node.changed = {1, 2};  // stale lists of the parent are rebuilt
  node.changed_lb = {0.0, 0.0};
  node.changed_ub = {0.0, 0.0};
  compress_node(node, root.lb, root.ub, false);
  EXPECT_TRUE(node.changed.empty());
  EXPECT_TRUE(node.changed_lb.empty());
  expand_node(node, root.lb, root.ub);
  EXPECT_EQ(node.lb, root.lb);
  EXPECT_EQ(node.ub, root.ub);
}

TEST(BranchNode, ANaNBoundCountsAsChanged) {
  Root root = root_of(3);
  // NaN never compares equal, so column 2 counts as changed even though its upper bound is NaN in
  // both the node and the root.
  root.ub[2] = std::nan("");
  BranchNode node = expanded(root);  // NaN on both sides still differs
  node.lb[0] = std::nan("");
  compress_node(node, root.lb, root.ub, false);
  EXPECT_EQ(node.changed, (std::vector<std::int64_t>{0, 2}));
  EXPECT_TRUE(std::isnan(node.changed_lb[0]));
  EXPECT_TRUE(std::isnan(node.changed_ub[1]));
}

TEST(BranchNode, ExpansionAppliesTheListInOrderSoTheLastEntryWins) {
  const Root root = root_of(4);
  BranchNode node;
  // Column 3 is set to [1, 9] and then to [2, 8], and the later entry is the one kept.
  node.changed = {3, 0, 3};
  node.changed_lb = {1.0, 0.5, 2.0};
  node.changed_ub = {9.0, 0.5, 8.0};
  expand_node(node, root.lb, root.ub);
  EXPECT_EQ(node.lb, (std::vector<double>{0.5, -kInf, -3.0, 2.0}));
  EXPECT_EQ(node.ub, (std::vector<double>{0.5, 5.0, kInf, 8.0}));
}

TEST(BranchNode, MisfitChangeListsAndShortBoundsAreRefusedUntouched) {
  const Root root = root_of(4);
  struct Case {
    std::vector<std::int64_t> changed;
    std::vector<double> lb, ub;
  };
  // The four cases are an index past the last column, a negative index, fewer lower bounds than
  // indices, and no upper bounds.
  const Case cases[] = {{{4}, {0.0}, {0.0}},
                        {{-1}, {0.0}, {0.0}},
                        {{0, 1}, {0.0}, {0.0, 0.0}},
                        {{0}, {0.0}, {}}};
  for (const Case& c : cases) {
    BranchNode node;
    node.changed = c.changed;
    node.changed_lb = c.lb;
    node.changed_ub = c.ub;
    expect_error([&] { expand_node(node, root.lb, root.ub); },
                 "Node bound changes do not fit the root bounds");
    EXPECT_TRUE(node.lb.empty());
  }
  BranchNode node = expanded(root);
  node.ub.pop_back();
  // A node one upper bound short of the root is refused, and its bounds stay as they were.
  expect_error([&] { compress_node(node, root.lb, root.ub, false); },
               "Node bounds shorter than the root bounds");
  EXPECT_EQ(node.lb, root.lb);
}

// The two children of a node share one warm-start record; dropping it from
// one child leaves the other's intact.
TEST(BranchNode, ChildrenShareOneWarmStart) {
  const Root root = root_of(10001);
  BranchNode parent = expanded(root);
  parent.warm_start = make_warm_start(std::vector<double>(10001, 1.0), {}, {}, "");
  BranchNode down = parent;
  BranchNode up = parent;
  EXPECT_EQ(down.warm_start.get(), up.warm_start.get());
  down.ub[0] = 0.0;
  // With 10001 columns and no keep, compressing the down child drops only its own reference; the
  // up child still reaches the full record.
  compress_node(down, root.lb, root.ub, false);
  EXPECT_EQ(down.warm_start, nullptr);
  ASSERT_NE(up.warm_start, nullptr);
  EXPECT_EQ(up.warm_start->x.size(), 10001u);
  // Moving leaves the source without a warm start.
  BranchNode moved = std::move(up);
  // A moved-from node has no warm start left, while the moved-to node points at the parent's
  // record.
  EXPECT_EQ(up.warm_start, nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.warm_start, parent.warm_start);
}

}  // namespace
}  // namespace movarek
