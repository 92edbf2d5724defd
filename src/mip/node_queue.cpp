#include "mip/node_queue.hpp"

#include <stdexcept>
#include <utility>

namespace movarek {

namespace {

// The heap steps, written out rather than taken from <algorithm> so that a
// NaN key (which makes the order partial) still gives a well-defined queue.
// `worse(a, b)` compares two elements; the best element sits at index 0.
// Both steps move the element into a hole instead of swapping it along.
template <typename T, typename Worse>
void sift_up(std::vector<T>& heap, std::size_t i, const Worse& worse) {
  T moving = std::move(heap[i]);
  while (i > 0) {
    const std::size_t parent = (i - 1) / 2;
    if (!worse(heap[parent], moving)) break;
    heap[i] = std::move(heap[parent]);
    i = parent;
  }
  heap[i] = std::move(moving);
}

template <typename T, typename Worse>
void sift_down(std::vector<T>& heap, std::size_t i, const Worse& worse) {
  const std::size_t n = heap.size();
  T moving = std::move(heap[i]);
  for (;;) {
    const std::size_t left = 2 * i + 1;
    if (left >= n) break;
    std::size_t better = left;
    if (left + 1 < n && worse(heap[left], heap[left + 1])) better = left + 1;
    if (!worse(moving, heap[better])) break;
    heap[i] = std::move(heap[better]);
    i = better;
  }
  heap[i] = std::move(moving);
}

// Takes the front out, closes the gap with the last element.
template <typename T, typename Worse>
T pop_front(std::vector<T>& heap, const Worse& worse) {
  T best = std::move(heap.front());
  if (heap.size() > 1) {
    heap.front() = std::move(heap.back());
    heap.pop_back();
    sift_down(heap, 0, worse);
  } else {
    heap.pop_back();
  }
  return best;
}

}  // namespace

NodeOrder::NodeOrder(std::string_view policy)
    : rule(policy == "depth-first"     ? Rule::depth
           : policy == "best-estimate" ? Rule::estimate
                                       : Rule::bound) {}

bool NodeOrder::operator()(const BranchNode& a, const BranchNode& b) const {
  if (rule == Rule::depth && a.depth != b.depth) return a.depth < b.depth;
  if (rule == Rule::estimate && a.estimate != b.estimate) return a.estimate > b.estimate;
  if (a.bound != b.bound) return a.bound > b.bound;
  return a.id > b.id;
}

NodeQueue::NodeQueue(std::string policy, std::vector<BranchNode> nodes)
    : policy_text(std::move(policy)), order(policy_text), heap(std::move(nodes)) {
  for (std::size_t i = heap.size() / 2; i-- > 0;) sift_down(heap, i, order);
}

void NodeQueue::push(BranchNode node) {
  heap.push_back(std::move(node));
  sift_up(heap, heap.size() - 1, order);
}

BranchNode NodeQueue::pop() {
  if (heap.empty()) throw std::runtime_error("Node queue is empty");
  return pop_front(heap, order);
}

std::vector<const BranchNode*> NodeQueue::in_order() const {
  // The heap's own layout is already a heap of the same order, so a heap of
  // pointers in the same layout needs no build step.
  std::vector<const BranchNode*> pending;
  pending.reserve(heap.size());
  for (const BranchNode& node : heap) pending.push_back(&node);
  const auto worse = [this](const BranchNode* a, const BranchNode* b) { return order(*a, *b); };
  std::vector<const BranchNode*> out;
  out.reserve(heap.size());
  while (!pending.empty()) out.push_back(pop_front(pending, worse));
  return out;
}

}  // namespace movarek
