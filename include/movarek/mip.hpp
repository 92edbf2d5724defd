// Mixed-integer search: the solve entry and the records its pieces share
// (learned conflicts and pool cuts), which the exported cut and conflict
// functions take and return.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "movarek/export.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"

namespace movarek {

// One tightened bound of a column: with `lower` the column is at least
// `value` (a raised lower bound), otherwise at most `value` (a lowered upper
// bound). `value` is always finite.
struct BoundLiteral {
  std::int64_t variable = 0;
  bool lower = false;
  double value = 0.0;
};

// A set of bound literals that no feasible point satisfies all at once:
// 1 to 256 literals, sorted by variable, then `lower` false before true,
// then value.
using BoundConflict = std::vector<BoundLiteral>;

// A binary column fixed to a value (0 or 1).
using BinaryLiteral = std::pair<std::int64_t, std::int32_t>;

// A set of binary fixings that cannot all hold: at least one literal, one per
// column, ascending column order.
using BinaryConflict = std::vector<BinaryLiteral>;

// A globally valid cut kept in the search's cut pool, and the carrier of one
// extra row of a node relaxation.
struct PoolCut {
  // (column, coefficient) in the order of the source row (ascending column).
  std::vector<std::pair<std::int64_t, double>> terms;
  double lower = -std::numeric_limits<double>::infinity();
  double upper = std::numeric_limits<double>::infinity();
  // Efficacy at the last evaluation.
  double efficacy = 0.0;
  // Consecutive evaluations with efficacy at most 1e-7.
  std::int32_t age = 0;
  // Node relaxations that selected the cut.
  std::int32_t uses = 0;
};

// Capacities of the search's pools; a tree checkpoint must respect them too.
inline constexpr std::size_t kCutPoolCapacity = 64;
inline constexpr std::size_t kConflictPoolCapacity = 128;
inline constexpr std::size_t kBoundConflictMaxLiterals = 256;

// Unit propagation of learned bound conflicts on a node's bounds lb and ub
// (one entry per column; `types` the column kinds, the same length). In
// passes over the conflicts in order (at most one more than there are
// conflicts, while a pass changes something), a conflict whose literals all
// hold proves the node infeasible (false; an empty conflict too), and one
// with exactly one open literal and no false one gets that literal negated:
// a lower literal x >= v lowers ub to v, an upper literal x <= v raises lb to
// v, each moved by 1 for an integer column when v is integral below 2^52 in
// magnitude. Adds 1 to `tightened` per changed bound; false as soon as a
// column's bounds cross. An empty pool returns true. Throws "Conflict bound
// vectors dimension mismatch" when lb, ub and types differ in length and
// "Conflict variable out of range" for a literal outside them, before any
// change.
MOVAREK_API bool propagate_bound_conflicts(const std::vector<BoundConflict>& conflicts,
                                           const std::vector<VarType>& types,
                                           std::vector<double>& lb, std::vector<double>& ub,
                                           std::int64_t& tightened);

// The same for binary conflicts: a literal (j, v) holds when lb[j] = v =
// ub[j] and is false when v lies outside [lb[j], ub[j]]; the one open literal
// of a conflict is negated by lb[j] = 1 (v = 0) or ub[j] = 0 (any other v).
// Throws "Conflict bound vectors dimension mismatch" when lb and ub differ in
// length and "Conflict variable out of range" for a literal outside them.
MOVAREK_API bool propagate_binary_conflicts(const std::vector<BinaryConflict>& conflicts,
                                            std::vector<double>& lb, std::vector<double>& ub,
                                            std::int64_t& tightened);

// Knapsack cover and clique cuts: for every row whose upper side is a
// knapsack over binary columns (integral weights in (0, 2^52], integral
// capacity in [0, 2^52], distinct columns), one minimal cover row and one
// clique row (sum of the columns <= rhs, named "movarek_cut_<row>" made
// unique by appending "_"), duplicates of this call left out. Appends at most
// `limit` rows (none for limit < 1) and returns how many; the model must be
// valid and is validated again when rows were appended.
MOVAREK_API int add_binary_cuts(Model& model, int limit);

// Lattice cuts: every row over integer columns with integral coefficients of
// magnitude at most 2^30 whose common divisor g exceeds 1 yields the row
// divided by g with its bounds rounded to the integer lattice, when a side
// tightens ("pelmorix_lattice_<row>", made unique by appending "_"). With a
// point (one value per column) a cut is kept only when the point violates it
// by more than 1e-7; rows equal to an existing row or an earlier cut are left
// out. Stops once `limit` cuts were appended (none for limit < 1); returns
// their number. Throws "Lattice cut point dimensions" for a point of the
// wrong length, before anything else.
MOVAREK_API int add_integer_lattice_cuts(Model& model, int limit,
                                         const std::vector<double>* point);

// Mixed-integer rounding cuts of single rows, from each row's lower side and
// its negated upper side after shifting every column to its (finite,
// integral for integer columns) lower bound; coefficients rounded up and the
// right-hand side down so that the cut stays valid ("movarek_mir_<row>", made
// unique by appending "_"). With a point a cut is kept only when violated by
// more than 1e-7 (1 + scale). The limit is tested before each row, so a call
// may return limit + 1. Throws "MIR separation point dimension mismatch" for
// a point of the wrong length, before anything else.
MOVAREK_API int add_mir_cuts(Model& model, int limit, const std::vector<double>* point);

// The feasibility pump's projection: the model with every column continuous,
// no quadratic part, and the objective replaced by the L1 distance of the
// integer columns to `target` (one distance column and two rows per integer
// column, named "movarek_distance_<column>" and "movarek_distance_row_<row>",
// made unique by appending "_"). Throws "Invalid feasibility-pump projection"
// when target does not have one entry per column and "Nonfinite pump target"
// for a NaN or infinite target at an integer column; the result is validated.
MOVAREK_API Model distance_projection_model(const Model& model,
                                            const std::vector<double>& target);

// Branch-and-bound (branch-and-cut with options.cuts) for a model with at
// least one integer or binary column, which it does not validate (solve
// does). A best-first search over continuous relaxations, each solved by
// solve_continuous with the caller's method; nodes are pruned only by
// certified dual bounds, proven infeasibility and exact propagation, and
// every incumbent is verified on the model (primal residual within tol,
// integrality within integer_tol). Objective values, best_bound and
// incumbent are in the stored minimisation form. Statuses: "OPTIMAL" (an
// incumbent within mip_gap of the best bound), "INFEASIBLE" (proven, or an
// integer column with an empty integer range: "Integer variable has empty
// integer domain"), "UNKNOWN" (the tree is done but nodes without a usable
// relaxation keep the gap open), "NODE_LIMIT", "TIME_LIMIT",
// "INTERRUPTED"; best_bound never exceeds the optimum. Writes the tree
// checkpoint to options.checkpoint_out every checkpoint_nodes nodes and at
// the end, and resumes from options.resume. Errors of the relaxations, the
// cut generators and the checkpoint pass to the caller.
MOVAREK_API Result solve_mip(const Model& model, const Options& options);

}  // namespace movarek
