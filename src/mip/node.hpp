// One open subproblem of the branch-and-cut tree: its column bounds, the
// warm start of its relaxation, the keys the node queue orders it by and the
// facts of the branching step that made it.
//
// Two forms. Expanded: `lb` and `ub` hold one entry per model column (the
// node being processed, and a child until it is compressed). Compressed: `lb`
// and `ub` are empty and released, and the node holds only the columns whose
// bounds differ from the search's root bounds (`changed`, `changed_lb`,
// `changed_ub`). Every node waiting in a NodeQueue is compressed, so the
// memory of the open tree grows with the bound changes per node, not with
// the column count.
//
// Root bounds: one search keeps one pair `root_lb`, `root_ub` (the root
// node's bounds after integer rounding); they are the reference of every
// compression and expansion of that search and never change during it.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace movarek {

// Warm start of a node relaxation: primal values (n entries or empty), dual
// values (one per row of the search's root model, or empty), basis indices
// (possibly empty) and the fingerprint of the standard form the basis
// belongs to (possibly empty).
struct WarmStart {
  std::vector<double> x;
  std::vector<double> y;
  std::vector<std::int64_t> basis;
  std::string basis_fingerprint;
};

// Above this many columns a waiting child keeps no warm start.
inline constexpr std::size_t kWarmStartColumnLimit = 10000;

struct BranchNode {
  // Expanded form: bounds per column; compressed form: empty.
  std::vector<double> lb;
  std::vector<double> ub;
  // The warm start, held as one immutable record that copies of the node
  // share: the two children of a node point at the same record made from the
  // parent's relaxation instead of holding a copy each. Null means no warm
  // start at all (x, y and basis empty, fingerprint empty); the record is
  // never changed through the pointer, so a node copy behaves exactly like a
  // copy of the four vectors. Replace the pointer to give a node another
  // warm start.
  std::shared_ptr<const WarmStart> warm_start;
  // Compressed form: the columns whose bounds differ from the root bounds, in
  // ascending order from compress_node (a checkpoint may hold any order and
  // repeats; expansion applies them in list order), with the node's bounds of
  // each. Stale and unused in the expanded form.
  std::vector<std::int64_t> changed;
  std::vector<double> changed_lb;
  std::vector<double> changed_ub;
  // Key of "best-estimate": predicted objective of the best solution below.
  double estimate = -std::numeric_limits<double>::infinity();
  // Valid lower bound (minimisation form) on every solution in the subtree.
  double bound = -std::numeric_limits<double>::infinity();
  // Unique within a search; the root has 0. The last tie-break of the order.
  std::uint64_t id = 0;
  std::int32_t depth = 0;
  // Column whose bound was changed to make the node; -1 when not branched.
  std::int64_t branch_variable = -1;
  // Up child (lower bound raised) or down child.
  bool branch_up = false;
  // Distance from the parent's relaxation value to the new bound (>= 0).
  double branch_distance = 0.0;
  // Objective of the parent's relaxation when it ended "OPTIMAL", else +inf.
  double parent_objective = std::numeric_limits<double>::infinity();
};

// The shared record for a warm start, or null when all four parts are empty.
std::shared_ptr<const WarmStart> make_warm_start(std::vector<double> x, std::vector<double> y,
                                                 std::vector<std::int64_t> basis,
                                                 std::string basis_fingerprint);

// The node's warm start; an empty record when it has none.
const WarmStart& warm_start_of(const BranchNode& node);

// Turns an expanded node into its compressed form in place: rebuilds the
// change lists from the columns whose lb or ub differs from the root bounds
// (a NaN on either side counts as different; -0.0 equals 0.0), then empties
// and releases `lb` and `ub`. With more than kWarmStartColumnLimit root
// columns and `keep_warm_start` false (every child; the root passes true)
// the node lets go of its warm start. Throws "Node bounds shorter than the
// root bounds" when lb or ub has fewer entries than root_lb, and changes
// nothing then. Entries of lb and ub beyond the root length are ignored.
void compress_node(BranchNode& node, const std::vector<double>& root_lb,
                   const std::vector<double>& root_ub, bool keep_warm_start);

// Turns a compressed node into its expanded form in place: lb, ub = the root
// bounds with the changes applied in list order (a later entry for the same
// column wins). The change lists stay as they are. Writes into the node's
// own lb and ub storage when it has any: a driver can hand a popped node the
// vectors of the node it processed last and so spare two allocations (and
// their first-touch page faults) per node. Throws "Node bound changes do not fit the root bounds"
// for change lists of unequal lengths or a column outside [0, n), and leaves
// the node as it was then.
//
// A driver that may discard a node on its `bound` alone tests that before
// expanding: a compressed node carries every key the queue and that test use.
void expand_node(BranchNode& node, const std::vector<double>& root_lb,
                 const std::vector<double>& root_ub);

}  // namespace movarek
