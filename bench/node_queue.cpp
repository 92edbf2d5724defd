// The open tree of a branch-and-cut search on a 10,000-column model: one
// million compressed nodes pushed into a NodeQueue and popped again, under
// each node-selection policy. Prints nodes per second, heap bytes per open
// node and the cost of one queue round trip against one expansion of a node
// (copying the two root bound vectors), measured in the same run. Then the
// checkpoint writer's ordered listing against copying and popping the
// queue, and the memory of children that share their parent's warm start
// against children that carry a copy each.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "mip/node_queue.hpp"

namespace {

using movarek::BranchNode;
using movarek::NodeQueue;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kColumns = 10000;
constexpr std::size_t kNodes = 1000000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes of the heap in use now.
double heap_bytes() { return static_cast<double>(mallinfo2().uordblks); }

// Peak resident memory of the process so far, in bytes.
double peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0.0;
      status >> kib;
      return kib * 1024.0;
    }
  }
  return 0.0;
}

// Nodes as a search of that size leaves them: ids unique and in random
// order, depth 1 to 40 with as many bound changes on distinct columns,
// bounds and estimates spread with ties.
std::vector<BranchNode> open_nodes(std::size_t count) {
  std::mt19937_64 random(20240611);
  std::vector<std::uint64_t> ids(count);
  std::iota(ids.begin(), ids.end(), 1);
  std::shuffle(ids.begin(), ids.end(), random);
  std::uniform_int_distribution<int> depth(1, 40);
  std::uniform_int_distribution<std::int64_t> column(0, kColumns - 1);
  std::uniform_int_distribution<int> key(0, 1000);
  std::vector<BranchNode> nodes(count);
  for (std::size_t k = 0; k < count; ++k) {
    BranchNode& node = nodes[k];
    node.id = ids[k];
    node.depth = depth(random);
    node.bound = 0.01 * key(random);
    node.estimate = node.bound + 0.01 * key(random);
    node.branch_variable = column(random);
    node.branch_up = k % 2 == 1;
    node.branch_distance = 0.5;
    std::vector<std::int64_t> changed;
    while (changed.size() < static_cast<std::size_t>(node.depth)) {
      const std::int64_t j = column(random);
      if (std::find(changed.begin(), changed.end(), j) == changed.end()) changed.push_back(j);
    }
    std::sort(changed.begin(), changed.end());
    node.changed = std::move(changed);
    node.changed_lb.assign(node.changed.size(), 1.0);
    node.changed_ub.assign(node.changed.size(), 1.0);
  }
  return nodes;
}

// Seconds per expansion of a node with 20 changes, repeated for half a
// second: into fresh storage (a popped node arrives without any) or into the
// storage of the node processed before.
double expansion_seconds(const std::vector<double>& root_lb, const std::vector<double>& root_ub,
                         bool reuse) {
  BranchNode node;
  for (std::int64_t j = 0; j < 20; ++j) {
    node.changed.push_back(j * 500);
    node.changed_lb.push_back(1.0);
    node.changed_ub.push_back(1.0);
  }
  std::size_t calls = 0;
  double sink = 0.0;
  const auto start = Clock::now();
  do {
    if (!reuse) {
      std::vector<double>().swap(node.lb);
      std::vector<double>().swap(node.ub);
    }
    movarek::expand_node(node, root_lb, root_ub);
    sink += node.lb[calls % kColumns];
    ++calls;
  } while (seconds_since(start) < 0.5);
  return sink < 0.0 ? 0.0 : seconds_since(start) / static_cast<double>(calls);
}

void queue_round_trip(const char* policy, double expansion) {
  const double before = heap_bytes();
  std::vector<BranchNode> nodes = open_nodes(kNodes);
  NodeQueue queue(policy);
  auto start = Clock::now();
  for (BranchNode& node : nodes) queue.push(std::move(node));
  const double push = seconds_since(start);
  std::vector<BranchNode>().swap(nodes);  // moved-from shells
  // At its peak the queue holds every node: its heap vector (with the
  // spare capacity of its growth) and the nodes' change lists.
  const double per_node = (heap_bytes() - before) / static_cast<double>(kNodes);
  std::uint64_t check = 0;
  start = Clock::now();
  while (!queue.empty()) check += queue.pop().id;
  const double pop = seconds_since(start);
  std::printf("%-14s push %6.2f M nodes/s  pop %6.2f M nodes/s  %6.0f bytes per open node  "
              "push+pop = %.4f expansions%s\n",
              policy, kNodes / push / 1e6, kNodes / pop / 1e6, per_node,
              (push + pop) / static_cast<double>(kNodes) / expansion,
              check == kNodes * (kNodes + 1) / 2 ? "" : "  (ids lost!)");
}

void ordered_listing() {
  std::vector<BranchNode> nodes = open_nodes(kNodes);
  const NodeQueue queue("best-bound", std::move(nodes));
  auto start = Clock::now();
  const std::vector<const BranchNode*> listed = queue.in_order();
  const double listing = seconds_since(start);
  start = Clock::now();
  NodeQueue copy = queue;
  std::uint64_t first = 0;
  for (bool at_front = true; !copy.empty(); at_front = false) {
    const BranchNode node = copy.pop();
    if (at_front) first = node.id;
  }
  const double copy_and_pop = seconds_since(start);
  std::printf("checkpoint order of %zu nodes: listing %.3f s, copy and pop %.3f s (%.2fx)%s\n",
              listed.size(), listing, copy_and_pop, copy_and_pop / listing,
              listed.front()->id == first ? "" : "  (orders differ!)");
}

// Children of nodes whose relaxation had a warm start of x (10,000), y
// (2,000 rows) and a basis (2,000 indices): one shared record per pair of
// children against a copy in each child.
void warm_start_sharing() {
  constexpr std::size_t kPairs = 500;
  constexpr std::size_t kRows = 2000;
  for (const bool shared : {true, false}) {
    const double before = heap_bytes();
    NodeQueue queue("best-bound");
    std::uint64_t id = 1;
    for (std::size_t p = 0; p < kPairs; ++p) {
      const auto parent = movarek::make_warm_start(std::vector<double>(kColumns, 0.5),
                                                   std::vector<double>(kRows, 1.0),
                                                   std::vector<std::int64_t>(kRows, 3), "f00d");
      for (int side = 0; side < 2; ++side) {
        BranchNode child;
        child.id = id++;
        child.changed = {static_cast<std::int64_t>(p)};
        child.changed_lb = {side == 0 ? 0.0 : 1.0};
        child.changed_ub = child.changed_lb;
        child.warm_start = shared ? parent : std::make_shared<const movarek::WarmStart>(*parent);
        queue.push(std::move(child));
      }
    }
    std::printf("warm start %-7s %8.0f bytes per open child\n", shared ? "shared" : "copied",
                (heap_bytes() - before) / static_cast<double>(2 * kPairs));
  }
}

}  // namespace

int main() {
  const std::vector<double> root_lb(kColumns, 0.0);
  const std::vector<double> root_ub(kColumns, 10.0);
  const double expansion = expansion_seconds(root_lb, root_ub, false);
  const double reused = expansion_seconds(root_lb, root_ub, true);
  std::printf("%zu compressed nodes of a %zu-column model (1 to 40 bound changes each)\n",
              kNodes, kColumns);
  std::printf("reference: one expansion (two root vectors of %zu) %.2f us, %.2f us into "
              "reused storage\n",
              kColumns, expansion * 1e6, reused * 1e6);
  for (const char* policy : {"best-bound", "depth-first", "best-estimate"})
    queue_round_trip(policy, expansion);
  std::printf("peak resident memory of the run so far: %.0f MB\n", peak_resident_bytes() / 1e6);
  ordered_listing();
  warm_start_sharing();
  return 0;
}
