// The open nodes of a branch-and-cut search, handed out best first under the
// node-selection policy of the solve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mip/node.hpp"

namespace movarek {

// The order of the node-selection policies. operator()(a, b) is true when a
// is worse than b, i.e. b must leave the queue first. Rules, the first that
// applies decides:
//   1. "depth-first" and the depths differ: the deeper node is better;
//   2. "best-estimate" and the estimates differ: the smaller estimate is
//      better;
//   3. the bounds differ: the smaller bound is better;
//   4. the smaller id (unsigned) is better.
// "Differ" means !=, so a NaN key makes its rule apply and neither node is
// worse. Infinities of one sign are equal, and so are 0.0 and -0.0. The
// policy text is matched exactly, letter case included; "best-bound" and any
// other text use rules 3 and 4 alone. With unique ids and no NaN key this is
// a strict total order, so the sequence in which nodes leave a queue depends
// only on the nodes and the policy, never on the order they were pushed in.
class NodeOrder {
 public:
  explicit NodeOrder(std::string_view policy);
  bool operator()(const BranchNode& a, const BranchNode& b) const;

 private:
  enum class Rule : std::uint8_t { bound, depth, estimate };
  Rule rule;
};

// A binary heap of compressed nodes under NodeOrder, the best at the front.
// Copying a queue copies every node (the warm-start records stay shared).
class NodeQueue {
 public:
  // Takes the policy text (usually Options::node_selection) and the nodes,
  // and arranges them into heap order.
  explicit NodeQueue(std::string policy, std::vector<BranchNode> nodes = {});

  // Adds a compressed node.
  void push(BranchNode node);
  // Removes the best node and returns it, still compressed. Throws
  // "Node queue is empty" on an empty queue.
  BranchNode pop();

  std::size_t size() const { return heap.size(); }
  bool empty() const { return heap.empty(); }
  const std::string& policy() const { return policy_text; }
  // Every waiting node, in heap (storage) order.
  const std::vector<BranchNode>& nodes() const { return heap; }
  // Every waiting node in exactly the order successive pops would hand them
  // out, best first (ties of a NaN key or a repeated id included), without
  // copying a node or changing the queue.
  std::vector<const BranchNode*> in_order() const;

 private:
  std::string policy_text;
  NodeOrder order;
  std::vector<BranchNode> heap;
};

}  // namespace movarek
