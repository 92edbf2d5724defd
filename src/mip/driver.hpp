// The branch-and-cut driver (solve_mip, declared in movarek/mip.hpp) and the
// small rules of its start-up and node loop that are worth testing alone.
#pragma once

#include <cstdint>
#include <vector>

#include "movarek/model.hpp"

namespace movarek {

// Rounds the bounds of every non-continuous column inward (lower bound up,
// upper bound down), each only when its magnitude is below 2^52; infinite
// bounds stay. Returns false when such a column's range is then empty.
// lb and ub hold one entry per column of `model`.
bool round_integer_bounds(const Model& model, std::vector<double>& lb, std::vector<double>& ub);

// The tree checkpoint schedule. A checkpoint is due at the first node count
// at or after the due count; after a write at count k the next is due at
// k + interval. A search starting at count k (0, or the count of a resumed
// checkpoint) is first due at the first multiple of the interval at or after
// k. Sub-searches of the heuristics add their nodes in jumps, so a due
// count may be passed over; it is then written at the next loop top all the
// same. Counts that would pass the largest int64 saturate there. An
// interval below 1 counts as 1.
std::int64_t first_checkpoint_due(std::int64_t nodes, std::int64_t interval);
std::int64_t next_checkpoint_due(std::int64_t nodes, std::int64_t interval);

// The schedule as the node loop keeps it: asked at every loop top with the
// node count there, it answers whether a checkpoint is written now.
class CheckpointSchedule {
 public:
  CheckpointSchedule(std::int64_t nodes, std::int64_t interval)
      : interval_(interval), due_(first_checkpoint_due(nodes, interval)) {}
  bool take(std::int64_t nodes) {
    if (nodes < due_) return false;
    due_ = next_checkpoint_due(nodes, interval_);
    return true;
  }

 private:
  std::int64_t interval_;
  std::int64_t due_;
};

}  // namespace movarek
