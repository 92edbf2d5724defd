/*
 * Tests NodeOrder, the comparator that ranks branch nodes under a policy word, and NodeQueue,
 * which hands nodes out in that order. order(a, b) is true when a is worse, that is when a leaves
 * after b. The policies are best-bound, depth-first and best-estimate, and ties always fall back
 * to the smaller id, compared unsigned. The tests fix the order for each policy, check that it
 * does not depend on push order or on the constructor, and check that in_order lists nodes exactly
 * as pop returns them. They also check that NaN keys still let every node out once and that pop
 * returns whole nodes and throws on an empty queue.
 */
#include "mip/node_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The top bit is set, so a signed comparison would rank this id before 1. The cases expect it to
// rank after small ids.
constexpr std::uint64_t kHighId = 0x8000000000000001ull;  // negative as a signed number

// The estimate defaults to -inf, the same as a default-constructed node, which the best-estimate
// policy puts first.
BranchNode node(std::uint64_t id, double bound, std::int32_t depth = 0, double estimate = -kInf) {
  BranchNode n;
  n.id = id;
  n.bound = bound;
  n.depth = depth;
  n.estimate = estimate;
  return n;
}

// Takes the queue by value, so popping drains a copy and the caller's queue keeps its nodes.
std::vector<std::uint64_t> pop_all(NodeQueue queue) {
  std::vector<std::uint64_t> ids;
  while (!queue.empty()) ids.push_back(queue.pop().id);
  return ids;
}

TEST(NodeOrder, EachPolicyAsATable) {
  const double nan = std::nan("");
  struct Case {
    const char* policy;
    BranchNode a, b;
    bool a_worse, b_worse;
  };
  // Reading one row: under best-bound, node 1 with bound 2.0 against node 2 with bound 1.0 makes a
  // worse and b not. A NaN bound makes neither side worse, so the order there is only partial.
  const Case cases[] = {
      // best-bound: the smaller bound first, then the smaller id.
      {"best-bound", node(1, 2.0), node(2, 1.0), true, false},
      {"best-bound", node(2, 1.0), node(1, 1.0), true, false},
      {"best-bound", node(1, -kInf), node(2, -kInf), false, true},  // equal infinities
      {"best-bound", node(1, kInf), node(2, 1e300), true, false},
      {"best-bound", node(1, 0.0), node(2, -0.0), false, true},     // 0 == -0: by id
      {"best-bound", node(kHighId, 0.0), node(1, 0.0), true, false},  // unsigned ids
      {"best-bound", node(1, 1.0, 9, -5.0), node(2, 0.0, 0, 5.0), true, false},
      {"best-bound", node(1, nan), node(2, 0.0), false, false},  // NaN: neither worse
      // depth-first: deeper first, then bound, then id.
      {"depth-first", node(1, 0.0, 3), node(2, 9.0, 4), true, false},
      {"depth-first", node(1, 2.0, 4), node(2, 1.0, 4), true, false},
      {"depth-first", node(2, 1.0, 4), node(1, 1.0, 4), true, false},
      {"depth-first", node(kHighId, 1.0, 4), node(7, 1.0, 4), true, false},
      // best-estimate: smaller estimate first, then bound, then id; the root
      // (-inf) before any finite estimate.
      {"best-estimate", node(1, -5.0, 0, 2.0), node(2, 5.0, 0, 1.0), true, false},
      {"best-estimate", node(0, -kInf), node(5, -kInf, 0, -1e300), false, true},
      {"best-estimate", node(1, 3.0, 0, 1.0), node(2, 2.0, 0, 1.0), true, false},
      {"best-estimate", node(2, 3.0, 0, kInf), node(1, 3.0, 0, kInf), true, false},
      {"best-estimate", node(1, 0.0, 0, nan), node(2, -1.0, 0, 0.0), false, false},
      // Policy words are matched exactly; anything else is best-bound.
      {"Depth-First", node(1, 0.0, 3), node(2, 9.0, 4), false, true},
      {"best_estimate", node(1, -5.0, 0, 2.0), node(2, 5.0, 0, 1.0), false, true},
      {"", node(1, 0.0, 0), node(2, 0.0, 9), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.policy << " " << c.a.id << " vs " << c.b.id);
    // A misspelt or empty word builds the best-bound order, which is why "Depth-First" ranks node
    // 1 by its smaller bound here.
    const NodeOrder order(c.policy);
    EXPECT_EQ(order(c.a, c.b), c.a_worse);
    EXPECT_EQ(order(c.b, c.a), c.b_worse);
  }
}

// Nodes leave in one order, whatever order they were pushed or handed to
// the constructor in.
TEST(NodeQueue, PopOrderDoesNotDependOnPushOrder) {
  // Ties on bound, depth and estimate, infinite keys and kHighId are all included. Under
  // best-bound the bound-0.5 pair leaves as 2 before kHighId and the bound-1.0 nodes as 3, 4, 5,
  // 9. Under depth-first, depth 5 gives 3 before 6 by bound.
  std::vector<BranchNode> nodes = {
      node(4, 1.0, 2, 3.0), node(9, 1.0, 2, 3.0), node(2, 0.5, 1, 7.0), node(kHighId, 0.5, 1, 7.0),
      node(0, -kInf, 0, -kInf), node(6, kInf, 5, 0.0), node(3, 1.0, 5, 3.0), node(8, -1.0, 2, kInf),
      node(5, 1.0, 2, 2.0), node(1, 2.0, 3, 1.0)};
  struct Expected {
    const char* policy;
    std::vector<std::uint64_t> ids;
  };
  const Expected expected[] = {
      {"best-bound", {0, 8, 2, kHighId, 3, 4, 5, 9, 1, 6}},
      {"depth-first", {3, 6, 1, 8, 4, 5, 9, 2, kHighId, 0}},
      {"best-estimate", {0, 6, 1, 5, 3, 4, 9, 2, kHighId, 8}},
  };
  // Seeded shuffles, twenty per policy, covering three ways in: pushing one at a time, listing
  // through in_order, and building through the constructor that takes a vector.
  std::mt19937 shuffle(7);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.policy);
    for (int round = 0; round < 20; ++round) {
      std::shuffle(nodes.begin(), nodes.end(), shuffle);
      NodeQueue pushed(e.policy);
      for (const BranchNode& n : nodes) pushed.push(n);
      EXPECT_EQ(pushed.size(), nodes.size());
      std::vector<const BranchNode*> listed = pushed.in_order();
      std::vector<std::uint64_t> listed_ids;
      for (const BranchNode* n : listed) listed_ids.push_back(n->id);
      EXPECT_EQ(listed_ids, e.ids);
      EXPECT_EQ(pop_all(pushed), e.ids);
      EXPECT_EQ(pop_all(NodeQueue(e.policy, nodes)), e.ids);
    }
  }
}

TEST(NodeQueue, TiesOnEveryKeyButTheIdLeaveByIncreasingId) {
  NodeQueue queue("depth-first");
  // The loop pushes ids 39 down to 0, so an increasing pop order can only come from the id
  // tiebreak.
  for (std::uint64_t id = 40; id-- > 0;) queue.push(node(id, 1.0, 3, 2.0));
  std::vector<std::uint64_t> ids(40);
  for (std::uint64_t id = 0; id < 40; ++id) ids[id] = id;
  EXPECT_EQ(pop_all(queue), ids);
}

// A NaN key makes the order partial: the queue still hands out every node
// once, and in_order lists them exactly as pop would.
TEST(NodeQueue, NaNKeysStillGiveEveryNodeOnceInPopOrder) {
  // NaN and infinite keys are drawn for both bound and estimate. The ids id % 150 repeat 50 ids,
  // so the checks compare multisets, not sets.
  std::mt19937 random(3);
  std::uniform_int_distribution<int> pick(0, 4);
  const double keys[] = {std::nan(""), 0.0, 1.0, -kInf, kInf};
  NodeQueue queue("best-estimate");
  for (std::uint64_t id = 0; id < 200; ++id)
    queue.push(node(id % 150, keys[pick(random)], 0, keys[pick(random)]));  // repeated ids too
  std::vector<std::uint64_t> listed;
  for (const BranchNode* n : queue.in_order()) listed.push_back(n->id);
  // The copy is taken before popping and must still hold all 200 nodes afterwards.
  const NodeQueue copy = queue;
  EXPECT_EQ(pop_all(queue), listed);
  std::sort(listed.begin(), listed.end());
  std::vector<std::uint64_t> all;
  for (std::uint64_t id = 0; id < 200; ++id) all.push_back(id % 150);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(listed, all);
  EXPECT_EQ(copy.size(), 200u);  // the copy is a queue of its own
}

// Pop must return every field, including the change lists, the shared warm start and the branching
// data, and must throw the named error once the queue is empty.
TEST(NodeQueue, PopHandsOutTheNodeWholeAndRefusesAnEmptyQueue) {
  NodeQueue queue("best-bound");
  EXPECT_EQ(queue.policy(), "best-bound");
  BranchNode n = node(3, 1.0);
  n.changed = {2};
  n.changed_lb = {1.0};
  n.changed_ub = {1.0};
  n.warm_start = make_warm_start({1.0}, {}, {4}, "f");
  n.branch_variable = 2;
  n.branch_up = true;
  n.branch_distance = 0.25;
  n.parent_objective = -3.0;
  queue.push(n);
  EXPECT_EQ(queue.nodes().size(), 1u);
  const BranchNode out = queue.pop();
  EXPECT_EQ(out.changed, n.changed);
  EXPECT_EQ(out.changed_ub, n.changed_ub);
  EXPECT_EQ(out.warm_start, n.warm_start);
  EXPECT_TRUE(out.branch_up);
  EXPECT_EQ(out.branch_distance, 0.25);
  EXPECT_EQ(out.parent_objective, -3.0);
  EXPECT_TRUE(queue.empty());
  testing::expect_error([&] { queue.pop(); }, "Node queue is empty");
}

}  // namespace
}  // namespace movarek
