// The branch-and-cut tree checkpoint: the whole state of a search's node
// loop as one JSON document (schema "movarek-tree-1"), written on schedule
// and read before the node loop when a resume path is given.
//
// A tree checkpoint is TRUSTED state. The reader checks the shape, the
// ranges and the capacities of everything it loads, so a damaged file is an
// error and never an out-of-bounds access, but it takes node bounds, cuts,
// conflicts, pseudocosts and the closed and unresolved bounds as written:
// only the incumbent is verified again on the model. A checkpoint must
// therefore come from this program; one edited by hand or by another tool
// can make the search prune feasible nodes or report a wrong bound.
//
// The document, keys sorted, indented by two spaces, one final newline:
//   "bound_conflicts"  [[{"lower", "value", "variable"}, ...], ...]
//   "closed"           tree number
//   "configuration"    tree_checkpoint_configuration of the options
//   "conflicts"        [[[column, 0 or 1], ...], ...] (binary conflicts)
//   "cut_pool"         [{"age", "efficacy", "lower", "terms": [[column,
//                      coefficient], ...], "upper", "uses"}, ...]
//   "down", "up"       [{"count", "mean"}, ...] per column, or []
//   "incumbent"        tree number (+inf: none)
//   "model_fingerprint", "schema", "next_node_id", "unresolved" (tree
//   number), "unresolved_count"
//   "queue"            the open nodes in the order the queue hands them out:
//                      {"basis", "basis_fingerprint", "bound", "branch_distance",
//                      "branch_up", "branch_variable", "changed", "depth",
//                      "estimate", "id", "lb", "parent_objective", "ub", "x", "y"}
//                      with "lb" and "ub" the compressed change lists
//   "statistics"       the sixteen counters of tree_statistics_members
//   "x", "y"           the incumbent's vectors (empty without one)
// Tree numbers are JSON numbers when finite and the strings "+inf" and
// "-inf" otherwise; "number" members are plain JSON numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mip/node_queue.hpp"
#include "mip/search_state.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"

namespace movarek {

// A finite double as a JSON number, +inf as "+inf", -inf as "-inf". Throws
// "NaN checkpoint state" for NaN.
nlohmann::json tree_number_json(double value);

// The inverse: any JSON number (integer or floating) as a double, which must
// be finite ("Nonfinite checkpoint number", for documents built in memory:
// the JSON parser already refuses a literal such as 1e999 with its own
// error); the exact strings "+inf" and "-inf". Anything else ("inf", a
// boolean, null) throws "Invalid checkpoint number".
double read_tree_number(const nlohmann::json& value);

// null gives an empty vector; an array or object its elements in iteration
// order, any other single value a vector of one; each through
// read_tree_number.
std::vector<double> read_tree_vector(const nlohmann::json& value);

// The 26 options a resumed search must share with the one that wrote the
// checkpoint: method, device, tol, mip_gap, integer_tol, presolve, restart,
// adaptive, scaling, scaling_passes, branching, node_selection, cuts,
// primal_heuristic, primal_weight, power_iterations, polishing,
// iteration_limit, check_every, gpu_indices, matrix_precision, cuda_graphs,
// gpu_monitor, gpu_presolve, batch_strong_branching, threads. Node limit,
// time limit, verbosity, warm starts, paths and the checkpoint interval may
// change between the two runs.
nlohmann::json tree_checkpoint_configuration(const Options& options);

// The Result counters a checkpoint carries, by their document names: nodes,
// iterations, restarts, cuts_added, cut_rounds, local_cuts_added,
// bounds_tightened, strong_branch_probes, pump_rounds, rins_calls,
// heuristic_nodes, conflicts_learned, conflicts_pruned,
// bound_conflicts_learned, bound_conflicts_pruned, local_branching_calls.
struct TreeStatistic {
  const char* name;
  std::int64_t Result::*counter;
  bool optional;  // may be missing on resume (reads as 0)
};
const std::vector<TreeStatistic>& tree_statistics_members();

// The state of one search that a checkpoint saves and restores, by
// reference; the driver builds it once after its start-up.
struct TreeSearch {
  const Options& options;        // checkpoint_out, resume, node_selection, tolerances
  const Model& model;            // the model given to the search (not the cut model)
  const nlohmann::json& configuration;  // tree_checkpoint_configuration(options)
  const std::vector<double>& root_lb;   // the root bounds (after integer rounding)
  const std::vector<double>& root_ub;
  std::int64_t root_rows;        // rows of the root model (input rows plus root cuts)
  SearchValues& values;
  SearchPools& pools;
  PseudocostTables& pseudocosts;  // both sized by the driver before a read
  Result& result;                 // incumbent vectors, accuracy and counters
  NodeQueue& queue;
};

// Writes the state to options.checkpoint_out; does nothing when the path is
// empty. Changes nothing of the state; the queue is listed best first
// without being copied or popped. The whole text is built before the file
// is touched: "NaN checkpoint state" for a NaN in any tree-number field (and
// the JSON library's error for a fingerprint that is not UTF-8) leave any
// previous file as it was. The file goes through the safe writer (a
// uniquely named synced temporary file beside the target, renamed over it;
// links followed; devices and pipes written in place): "Cannot create tree
// checkpoint" when it cannot be created, "Failed writing tree checkpoint"
// when writing, syncing or renaming fails; the previous checkpoint then
// stays whole.
void write_tree_checkpoint(const TreeSearch& search);

// Reads options.resume and replaces the search's values, pools,
// pseudocosts, queue (a fresh queue of options.node_selection holding the
// stored nodes), the result's incumbent vectors, accuracy (when an incumbent
// is stored) and counters. All or nothing: on any error nothing of the
// state has changed. Throws, in the order of the checks:
//   "Cannot open tree checkpoint"; the JSON library's parse errors;
//   "Checkpoint model, schema or solver configuration mismatch" (schema,
//     then model_fingerprint, then configuration);
//   "Invalid checkpoint cut state" (lower > upper, lower +inf, upper -inf,
//     non-finite efficacy, age or uses negative or beyond 32 bits),
//   "Invalid checkpoint cut term" (column outside [0, n), not a [column,
//     coefficient] pair, non-finite coefficient), "Checkpoint cut pool
//     capacity" (more than 64 cuts);
//   "Invalid checkpoint bound conflict capacity" (a conflict without
//     literals or with more than 256, or more than 128 conflicts),
//     "Invalid checkpoint bound conflict literal" (variable outside [0, n),
//     non-finite value); literals are sorted as the pool keeps them;
//   "Checkpoint conflict pool too large" (more than 128 binary conflicts),
//     "Empty checkpoint conflict", "Malformed checkpoint binary conflict"
//     (column outside [0, n) or not binary, value not 0 or 1, a column
//     twice, a literal that is not a pair);
//   "Malformed checkpoint node" for a "next_node_id" that is negative or
//     fractional; "Invalid unresolved checkpoint count" (negative);
//   "Checkpoint incumbent fails original-model verification" (a finite
//     incumbent whose x, y do not verify within tol and integer_tol or whose
//     objective differs by more than (|incumbent| + 1) tol; an incumbent of
//     -inf), "Checkpoint has vectors without an incumbent";
//   per node: "Malformed checkpoint node" (change lists of unequal length,
//     depth negative or at the 32-bit limit, branch variable outside
//     [-1, n), branch distance negative or not finite, x not empty or n
//     long, y not empty or root_rows long, an id that repeats or is not
//     below next_node_id, an integer beyond 64 bits), "Invalid checkpoint
//     node bounds" (column outside [0, n), a bound outside the root bounds
//     or crossed), "Invalid checkpoint primal", "Invalid checkpoint dual"
//     (non-finite warm-start entries);
//   "Checkpoint pseudocost dimension mismatch" (down or up not of the
//     driver's table length; null counts as empty), "Invalid checkpoint
//     pseudocost" (negative or non-finite mean, negative count);
//   "Negative checkpoint statistics" (negative nodes or iterations, a
//     counter beyond 64 bits);
// the tree-number errors above at any tree number; and the JSON library's
// errors for missing required members and members of the wrong type. JSON
// text cannot carry a non-finite number (the parser refuses 1e999 with its
// own out-of-range error), so the tests for non-finite numbers only matter
// for documents built in memory.
// Missing "cut_pool", "bound_conflicts", "bound_conflicts_learned" and
// "bound_conflicts_pruned" read as empty or 0. Integers are range-checked
// before any narrowing; an integral floating-point value is accepted where
// an integer is expected.
void read_tree_checkpoint(const TreeSearch& search);

// The steps of read_tree_checkpoint after the parse, on a document in
// memory: the same checks, errors and all-or-nothing effect.
void read_tree_checkpoint_document(const nlohmann::json& document, const TreeSearch& search);

}  // namespace movarek
