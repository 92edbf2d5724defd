// The state one branch-and-cut search carries from node to node, apart from
// its node queue: what the driver, the propagation and cut functions and the
// tree checkpoint share. One search owns one of each; a sub-search (RINS,
// local branching) has its own.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "movarek/mip.hpp"

namespace movarek {

// Observed objective gain per unit of bound change of one column in one
// branching direction.
struct Pseudocost {
  double mean = 0.0;
  std::int64_t count = 0;

  // Adds the observation gain = max(child - parent, 0) / distance to the
  // running mean. Nothing changes when parent or child is not finite, when
  // distance is not above 0 (NaN included) or when the gain is not finite.
  void update(double parent, double child, double distance);
};

// The scalar values of a search, in the minimisation sense of the stored
// objective.
struct SearchValues {
  // Objective of the best verified candidate; +inf while there is none (its
  // vectors live in the Result under construction).
  double incumbent = std::numeric_limits<double>::infinity();
  // Least bound of the nodes discarded by the bound test.
  double closed = std::numeric_limits<double>::infinity();
  // Least bound of the nodes whose relaxation gave no usable answer.
  double unresolved = std::numeric_limits<double>::infinity();
  std::int64_t unresolved_count = 0;
  // Id of the next child created; the root has id 0.
  std::uint64_t next_node_id = 1;
  // Node relaxations answered by the simplex and by other engines: which of
  // them answered most decides the box that continuous columns get in the
  // node model, so a resumed search carries them on.
  std::int64_t simplex_relaxations = 0;
  std::int64_t other_relaxations = 0;
};

// Learned conflicts and the cut pool, each oldest first, within the
// capacities of movarek/mip.hpp.
struct SearchPools {
  std::vector<PoolCut> cut_pool;
  std::vector<BinaryConflict> binary_conflicts;
  std::vector<BoundConflict> bound_conflicts;
};

// Pseudocost tables: n entries each with the "reliability" rule, else empty.
struct PseudocostTables {
  std::vector<Pseudocost> down;
  std::vector<Pseudocost> up;
};

}  // namespace movarek
