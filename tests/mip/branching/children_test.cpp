/*
 * Tests push_children, which turns a branching decision at a node into a down child and an up
 * child on a NodeQueue. The Tree helper holds what ChildTarget bundles: the queue, the root bounds
 * the children are stored against, the next id to hand out and the row count. The checks cover the
 * children's ids, depth, bound, estimate, shared warm start and change lists. They also cover
 * dropping an empty child, running out of ids and leaving out the warm start on a large model.
 */
#include <gtest/gtest.h>

#include <limits>

#include "mip/branching/branching_rule.hpp"
#include "mip/search_fixture.hpp"
#include "solver/model_builder.hpp"

namespace movarek {
namespace {

using testing::kInf;
using testing::ModelBuilder;
using testing::SearchFixture;

// Integer columns in [0, 5], [-3, 3], [0, 5] and a continuous one.
Model four_columns() {
  ModelBuilder b;
  b.column(2, 0, 5, 0, VarType::integer);
  b.column(-0.5, -3, 3, 0, VarType::integer);
  b.column(1, 0, 5, 0, VarType::integer);
  b.column(1, 0, 5);
  b.row({{0, 1}, {1, 1}, {2, 1}, {3, 1}}, -kInf, 12);
  return b.build();
}

struct Tree {
  std::vector<double> root_lb;
  std::vector<double> root_ub;
  NodeQueue queue{"best-bound"};
  // A nonzero start shows that child ids come from this counter: the first push yields 7 and 8.
  std::uint64_t next_id = 7;
  ChildTarget target(std::size_t rows) { return {queue, root_lb, root_ub, next_id, rows}; }
};

TEST(PushChildren, DownAndUpChildrenAsCompressNodeWouldStoreThem) {
  SearchFixture f(four_columns(), Options());
  Tree tree;
  tree.root_lb = f.model.col_lower;
  tree.root_ub = f.model.col_upper;
  // The node: column 2 tightened to [1, 4] earlier; column 0 at [0, 5].
  f.node.lb[2] = 1;
  f.node.ub[2] = 4;
  f.node.depth = 3;
  f.relaxation_at({2.25, 0, 1, 0.5});
  f.relaxation.basis = {1, 2};
  f.relaxation.basis_fingerprint = "abc";
  // -9.0 becomes the node's bound, which both children inherit.
  NodeContext node = f.at(-9.0);
  ASSERT_TRUE(push_children(f.search, node, 0, tree.target(f.model.row_lower.size())));
  EXPECT_EQ(tree.next_id, 9u);
  ASSERT_EQ(tree.queue.size(), 2u);
  std::vector<const BranchNode*> nodes = tree.queue.in_order();  // same bound: by id
  const BranchNode& down = *nodes[0];
  const BranchNode& up = *nodes[1];
  EXPECT_EQ(down.id, 7u);
  EXPECT_EQ(up.id, 8u);
  for (const BranchNode* child : {&down, &up}) {
    EXPECT_EQ(child->depth, 4);
    EXPECT_EQ(child->bound, -9.0);
    EXPECT_EQ(child->branch_variable, 0);
    EXPECT_EQ(child->parent_objective, f.relaxation.accuracy.objective);
    // Children carry only change lists against the root bounds, not full bound vectors.
    EXPECT_TRUE(child->lb.empty());
    ASSERT_NE(child->warm_start, nullptr);
    EXPECT_EQ(child->warm_start, down.warm_start);  // shared
  }
  EXPECT_EQ(down.warm_start->x, f.relaxation.primal);
  EXPECT_EQ(down.warm_start->basis, f.relaxation.basis);
  EXPECT_EQ(down.warm_start->basis_fingerprint, "abc");
  EXPECT_FALSE(down.branch_up);
  EXPECT_TRUE(up.branch_up);
  // Column 0 at 2.25 splits into ub 2 and lb 3, giving distances 2.25 - 2 = 0.25 and 3 - 2.25 =
  // 0.75.
  EXPECT_DOUBLE_EQ(down.branch_distance, 0.25);
  EXPECT_DOUBLE_EQ(up.branch_distance, 0.75);
  // Estimate: R's objective + distance x max(|c_0|, 1) without pseudocosts.
  EXPECT_DOUBLE_EQ(down.estimate, f.relaxation.accuracy.objective + 0.25 * 2);
  EXPECT_DOUBLE_EQ(up.estimate, f.relaxation.accuracy.objective + 0.75 * 2);

  // The change lists are those compress_node makes of the children.
  for (const bool up_child : {false, true}) {
    BranchNode expected;
    expected.lb = f.node.lb;
    expected.ub = f.node.ub;
    (up_child ? expected.lb[0] : expected.ub[0]) = up_child ? 3 : 2;
    // The down child gets ub[0] = 2 and the up child gets lb[0] = 3, on top of the node's own
    // tightening of column 2. compress_node against the root bounds then yields the change lists
    // to compare.
    compress_node(expected, tree.root_lb, tree.root_ub, false);
    const BranchNode& made = up_child ? up : down;
    EXPECT_EQ(made.changed, expected.changed);
    EXPECT_EQ(made.changed_lb, expected.changed_lb);
    EXPECT_EQ(made.changed_ub, expected.changed_ub);
  }
}

TEST(PushChildren, EstimatesFromPseudocostsAndStatusFacts) {
  Options o;
  o.branching = "reliability";
  SearchFixture f(four_columns(), o);
  Tree tree;
  tree.root_lb = f.model.col_lower;
  tree.root_ub = f.model.col_upper;
  f.pseudocosts.down[1] = {4.0, 1};
  f.relaxation_at({0, -1.5, 0, 0}, "ITERATION_LIMIT");
  f.relaxation.dual = {0.25};
  NodeContext node = f.at();
  ASSERT_TRUE(push_children(f.search, node, 1, tree.target(3)));
  std::vector<const BranchNode*> nodes = tree.queue.in_order();
  ASSERT_EQ(nodes.size(), 2u);
  const double objective = f.relaxation.accuracy.objective;
  // Column 1 at -1.5 gives both children a distance of 0.5. The down table holds mean 4.0 from one
  // observation, and the up table is empty.
  EXPECT_DOUBLE_EQ(nodes[0]->estimate, objective + 0.5 * 4.0);  // down: the table's mean
  EXPECT_DOUBLE_EQ(nodes[1]->estimate, objective + 0.5 * 1.0);  // up: no observation, max(|-0.5|, 1)
  EXPECT_EQ(nodes[0]->parent_objective, kInf);                  // R was not "OPTIMAL"
  // target(3) asks for three rows while the model has one, so the single dual value is padded with
  // zeros.
  EXPECT_EQ(nodes[0]->warm_start->y, (std::vector<double>{0.25, 0, 0}));  // resized, zeros added
}

TEST(PushChildren, EmptyChildrenDroppedAndIdsGuarded) {
  SearchFixture f(four_columns(), Options());
  Tree tree;
  tree.root_lb = f.model.col_lower;
  tree.root_ub = f.model.col_upper;
  // With a bound off the lattice (the driver's integer bounds never are) the
  // up child [5, 4.2] is empty and dropped; it still takes its id.
  f.node.ub[2] = 4.2;
  f.relaxation_at({0, 0, 4.1, 0});
  NodeContext node = f.at();
  ASSERT_TRUE(push_children(f.search, node, 2, tree.target(1)));
  EXPECT_EQ(tree.queue.size(), 1u);
  EXPECT_EQ(tree.next_id, 9u);

  // Only two ids remain below the maximum. The first push takes them and leaves next_id at the
  // maximum; the second finds no room, returns false and leaves the counter there.
  tree.next_id = std::numeric_limits<std::uint64_t>::max() - 2;
  EXPECT_TRUE(push_children(f.search, node, 2, tree.target(1)));
  EXPECT_FALSE(push_children(f.search, node, 2, tree.target(1)));
  EXPECT_EQ(tree.next_id, std::numeric_limits<std::uint64_t>::max());
}

TEST(PushChildren, LargeModelsLeaveTheWarmStartOut) {
  ModelBuilder b;
  std::vector<std::pair<std::int64_t, double>> row;
  // With 10001 columns, push_children attaches no warm start to either child.
  for (int j = 0; j < 10001; ++j) {
    b.column(1, 0, 1, 0, VarType::binary);
    row.emplace_back(j, 1.0);
  }
  b.row(row, 1, kInf);
  SearchFixture f(b.build(), Options());
  Tree tree;
  tree.root_lb = f.model.col_lower;
  tree.root_ub = f.model.col_upper;
  std::vector<double> x(10001, 0.0);
  x[5] = 0.5;
  f.relaxation_at(x);
  NodeContext node = f.at();
  ASSERT_TRUE(push_children(f.search, node, 5, tree.target(1)));
  for (const BranchNode* child : tree.queue.in_order()) EXPECT_EQ(child->warm_start, nullptr);
}

}  // namespace
}  // namespace movarek
