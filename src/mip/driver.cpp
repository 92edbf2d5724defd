#include "mip/driver.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>

#include "mip/branching/branching_rule.hpp"
#include "mip/conflict_learning.hpp"
#include "mip/cut_pool.hpp"
#include "mip/cuts/cut_family.hpp"
#include "mip/feasibility_tolerance.hpp"
#include "mip/heuristics/heuristic.hpp"
#include "mip/pool_separation.hpp"
#include "mip/propagation.hpp"
#include "mip/search.hpp"
#include "mip/tree_checkpoint.hpp"
#include "solver/node_relaxation.hpp"
#include "movarek/gpu.hpp"
#include "movarek/mip.hpp"
#include "movarek/verify.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kIntegralLimit = 4503599627370496.0;  // 2^52
constexpr std::int64_t kLargestCount = std::numeric_limits<std::int64_t>::max();
// Local cut rounds per node.
constexpr int kCutRounds = 2;

bool all_finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double e) { return std::isfinite(e); });
}

// A relaxation answer the search may use: a primal value per column of the
// input model and a finite measurement.
bool usable(const Result& r, std::size_t n) { return r.primal.size() == n && r.accuracy.finite; }

// A method name of the simplex ("simplex", "dual-simplex", and in results
// "revised-primal-simplex" and "revised-dual-simplex").
bool is_simplex(const std::string& method) { return method.find("simplex") != std::string::npos; }

// The input model with the root cuts (when cuts are on), made continuous.
Model continuous_cut_model(const Model& model, const Options& options, Result& result) {
  Model cut_model = model;
  if (options.cuts) result.cuts_added = run_cut_families(kRootCutFamilies, cut_model, nullptr);
  std::fill(cut_model.var_types.begin(), cut_model.var_types.end(), VarType::continuous);
  return cut_model;
}

class BranchAndCut {
 public:
  BranchAndCut(const Model& model, const Options& options, SolveClock::time_point start,
               Result result, std::vector<double> root_lb, std::vector<double> root_ub);
  Result run();

 private:
  bool node_loop();
  void process_node(BranchNode& node);
  void build_node_model(const BranchNode& node);
  void set_node_options(const BranchNode& node);
  Result relax(const Options& options, const BranchNode& node);
  Result solve_node(const Options& options, const BranchNode& node);
  bool infeasibility_proven_for(const Result& r, const BranchNode& node) const;
  Options warm_started(const Result& r) const;
  void local_cut_rounds(Result& r, const BranchNode& node);
  void count_node(const Result& r);
  void observe_pseudocost(const BranchNode& node, const Result& r);
  void finish(bool emptied);
  double node_bound(const BranchNode& node, const Result& r);
  double boxed_bound(const BranchNode& node, const Result& r);
  double sharper_bound(const BranchNode& node, const Result& r);

  bool closes(double bound) const {
    const double incumbent = values_.incumbent;
    return std::isfinite(incumbent) &&
           bound >= incumbent - std::max(std::fabs(incumbent), 1.0) * options_.mip_gap;
  }
  void close(double bound) { values_.closed = std::min(values_.closed, bound); }
  // Whether linear node relaxations go to a first-order method (or another
  // engine that is not the simplex): the method asked for until a node
  // relaxation has been answered, then the engine that answered most of
  // them, so that a rare node that the simplex leaves to PDHG does not move
  // the box of the next one (build_node_model).
  bool first_order_relaxations() const {
    const std::int64_t simplex = values_.simplex_relaxations;
    const std::int64_t other = values_.other_relaxations;
    if (simplex == 0 && other == 0) return options_.method != "auto" && !is_simplex(options_.method);
    return other > simplex;
  }
  void leave_unresolved(double bound) {
    values_.unresolved_count += 1;
    values_.unresolved = std::min(values_.unresolved, bound);
  }
  void learn(const BranchNode& node) { learn_node_conflict(learning_, node.lb, node.ub); }
  std::size_t columns() const { return model_.c.size(); }

  const Model& model_;
  const Options& options_;
  const SolveClock::time_point start_;
  Result result_;
  // cut_model: the input model with the root cuts, made continuous. Its
  // storage then serves as the node model, rebuilt from the relaxation
  // model at every node.
  Model node_model_;
  const Model relaxation_model_;
  // True while the node model holds rows beyond the relaxation model's.
  bool node_model_extended_ = false;
  // True while the node model gives continuous columns a wider box than the
  // node's (build_node_model).
  bool node_model_wider_ = false;
  // The input model with its rows widened by the tolerance: the model of
  // the propagation and conflict proofs.
  const Model proof_model_;
  // The same rows with the objective cutoff, made when first needed.
  std::optional<ObjectiveCutoff> cutoff_;
  const std::vector<double> root_lb_;
  const std::vector<double> root_ub_;
  NodeQueue queue_;
  SearchValues values_;
  SearchPools pools_;
  PseudocostTables pseudocosts_;
  Verifier verifier_;
  IncumbentContext incumbent_;
  SearchContext context_;
  ConflictLearning learning_;
  const nlohmann::json configuration_;
  TreeSearch tree_;
  std::optional<PoolSeparator> separator_;
  BranchingRule branching_;
  // The node relaxation options: the caller's options without paths, GPU
  // propagation and verbosity; warm start and time limit are set per node.
  Options node_options_;
  // Whether the last relaxation (its "INFEASIBLE" or its ray) proves the node
  // infeasible (relax()).
  bool proven_infeasible_ = false;
  // The columns whose kind in the input model is continuous.
  std::vector<std::size_t> continuous_columns_;
  // Bound storage of the last node processed, handed to the next one.
  std::vector<double> spare_lb_;
  std::vector<double> spare_ub_;
};

BranchAndCut::BranchAndCut(const Model& model, const Options& options,
                           SolveClock::time_point start, Result result,
                           std::vector<double> root_lb, std::vector<double> root_ub)
    : model_(model),
      options_(options),
      start_(start),
      result_(std::move(result)),
      node_model_(continuous_cut_model(model, options, result_)),
      relaxation_model_(node_model_),
      proof_model_(widened_rows(model, options.tol)),
      root_lb_(std::move(root_lb)),
      root_ub_(std::move(root_ub)),
      queue_(options.node_selection),
      verifier_(model),
      incumbent_{model_, options_, values_.incumbent, result_, verifier_},
      context_{model_, options_, start_, result_, values_, pseudocosts_, incumbent_},
      learning_{proof_model_, root_lb_, root_ub_, options_, start_, pools_, result_},
      configuration_(tree_checkpoint_configuration(options)),
      tree_{options_,
            model_,
            configuration_,
            root_lb_,
            root_ub_,
            static_cast<std::int64_t>(relaxation_model_.row_lower.size()),
            values_,
            pools_,
            pseudocosts_,
            result_,
            queue_},
      branching_(branching_rule(options.branching)),
      node_options_(options) {
  const std::size_t n = columns();
  if (options.cuts) separator_.emplace(relaxation_model_, model.var_types);
  for (std::size_t j = 0; j < n; ++j)
    if (model.var_types[j] == VarType::continuous) continuous_columns_.push_back(j);
  if (options.branching == "reliability") {
    pseudocosts_.down.assign(n, Pseudocost{});
    pseudocosts_.up.assign(n, Pseudocost{});
  }
  node_options_.checkpoint_out.clear();
  node_options_.resume.clear();
  node_options_.gpu_presolve = false;
  node_options_.verbose = false;

  // The root: the rounded bounds and the caller's warm start (a part of the
  // wrong length or with a non-finite entry is left out).
  BranchNode root;
  root.lb = root_lb_;
  root.ub = root_ub_;
  std::vector<double> x = options.warm_start_primal;
  std::vector<double> y = options.warm_start_dual;
  if (x.size() != n || !all_finite(x)) x.clear();
  if (!all_finite(y)) y.clear();
  if (!y.empty()) y.resize(relaxation_model_.row_lower.size(), 0.0);
  root.warm_start = make_warm_start(std::move(x), std::move(y), options.warm_start_basis,
                                    options.warm_start_basis_fingerprint);
  compress_node(root, root_lb_, root_ub_, true);
  queue_.push(std::move(root));
}

Result BranchAndCut::run() {
  if (!options_.resume.empty()) read_tree_checkpoint(tree_);
  finish(node_loop());
  return std::move(result_);
}

// Processes nodes until the queue is empty (true) or a stop test ends the
// loop (false).
bool BranchAndCut::node_loop() {
  CheckpointSchedule schedule(result_.nodes, options_.checkpoint_nodes);
  while (!queue_.empty()) {
    if (result_.nodes >= options_.node_limit) return false;
    if (schedule.take(result_.nodes)) write_tree_checkpoint(tree_);
    if (stop_requested(options_)) {
      result_.status = "INTERRUPTED";
      return false;
    }
    if (!(context_.elapsed() < options_.time_limit)) {
      result_.status = "TIME_LIMIT";
      return false;
    }
    BranchNode node = queue_.pop();
    // The parent's bound decides before any work on the node.
    if (closes(node.bound)) {
      close(node.bound);
      continue;
    }
    node.lb = std::move(spare_lb_);
    node.ub = std::move(spare_ub_);
    expand_node(node, root_lb_, root_ub_);
    // So may the objective over its box, known without a relaxation (where
    // the widening of the rows costs a degenerate dual more than it gains).
    const double box = box_objective_bound(model_, node.lb, node.ub);
    if (closes(box))
      close(std::max(node.bound, box));
    else
      process_node(node);
    spare_lb_ = std::move(node.lb);
    spare_ub_ = std::move(node.ub);
  }
  return true;
}

void BranchAndCut::process_node(BranchNode& node) {
  Result& result = result_;
  if (!propagate_bound_conflicts(pools_.bound_conflicts, model_.var_types, node.lb, node.ub,
                                 result.bounds_tightened)) {
    result.bound_conflicts_pruned += 1;
    result.nodes += 1;
    return;
  }
  if (!propagate_binary_conflicts(pools_.binary_conflicts, node.lb, node.ub,
                                  result.bounds_tightened)) {
    result.conflicts_pruned += 1;
    result.nodes += 1;
    return;
  }
  if (options_.gpu_presolve) {
    const std::vector<double> lb = node.lb;
    const std::vector<double> ub = node.ub;
    if (!cuda_propagate_integer_bounds(model_, node.lb, node.ub, 5)) {
      learn(node);
      result.nodes += 1;
      return;
    }
    for (std::size_t j = 0; j < lb.size(); ++j)
      result.bounds_tightened += (node.lb[j] != lb[j]) + (node.ub[j] != ub[j]);
  }
  if (options_.presolve &&
      !propagate_row_bounds(proof_model_, node.lb, node.ub, result.bounds_tightened)) {
    learn(node);
    result.nodes += 1;
    return;
  }

  build_node_model(node);
  set_node_options(node);
  Result r = relax(node_options_, node);
  if (result.relaxation_method.empty()) result.relaxation_method = r.method;
  if (!r.method.empty())
    (is_simplex(r.method) ? values_.simplex_relaxations : values_.other_relaxations) += 1;
  if (options_.cuts) {
    local_cut_rounds(r, node);
    if (usable(r, columns()))
      maintain_cut_pool(pools_.cut_pool, *separator_, r.primal, result.cuts_added);
  }
  count_node(r);
  observe_pseudocost(node, r);

  if (proven_infeasible_) {
    learn(node);
    return;
  }
  double b = std::max(node_bound(node, r), node.bound);
  // What closes the node or stands for it unresolved may also come from its
  // box alone; its children keep b, so that the order of the queue is that
  // of the relaxation bounds.
  double closing = std::max(b, box_objective_bound(model_, node.lb, node.ub));
  if (options_.verbose) {
    std::ostringstream line;
    line << "node=" << node.id << " relaxation_status=" << r.status
         << " objective=" << r.accuracy.objective << " safe_bound=" << r.accuracy.dual_bound
         << " kkt=" << r.accuracy.kkt_error << " x=" << r.primal.size() << " y=" << r.dual.size()
         << "\n";
    std::cerr << line.str();
  }
  if (closes(closing)) {
    close(closing);
    return;
  }
  if (!usable(r, columns())) {
    leave_unresolved(closing);
    return;
  }
  accept_incumbent(incumbent_, r.primal, r.dual);

  NodeContext at_node{node, node_model_, node_options_, r, b};
  run_heuristics(context_, at_node);
  if (closes(closing)) {
    close(closing);
    return;
  }
  const std::int64_t j = branching_(context_, at_node);
  const ChildTarget target{queue_, root_lb_, root_ub_, values_.next_node_id,
                           relaxation_model_.row_lower.size()};
  if (j >= 0 && push_children(context_, at_node, j, target)) return;
  // Nothing to branch on and an incumbent that the bound just misses: the
  // relaxation solved to a hundredth of the tolerance may prove the gap.
  if (j < 0 && std::isfinite(values_.incumbent)) {
    const double sharper = sharper_bound(node, r);
    if (sharper > b) {
      b = sharper;
      closing = std::max(closing, b);
      if (closes(closing)) {
        close(closing);
        return;
      }
    }
  }
  if (options_.verbose) {
    std::ostringstream line;
    line << "unresolved_node=" << node.id << " relaxation_status=" << r.status
         << " kkt=" << r.accuracy.kkt_error << " primal=" << r.accuracy.primal_residual
         << " objective=" << r.accuracy.objective << " bound=" << b << " message=" << r.message
         << "\n";
    std::cerr << line.str();
  }
  leave_unresolved(closing);
}

void BranchAndCut::build_node_model(const BranchNode& node) {
  if (node_model_extended_) {
    node_model_.A = relaxation_model_.A;
    node_model_.row_lower = relaxation_model_.row_lower;
    node_model_.row_upper = relaxation_model_.row_upper;
    node_model_.row_names = relaxation_model_.row_names;
    node_model_extended_ = false;
  }
  // The integer columns take the node's bounds. The box of a continuous
  // column depends on the engine. The simplex pays a row for every column
  // bounded on both sides, so it keeps the model's own bounds, but a free
  // column takes the node's propagated ones: the simplex certifies a Farkas
  // ray or a dual bound only where a basic column, whose reduced cost is
  // only known to be near zero, has a finite bound, and without one it ends
  // "UNKNOWN" on nodes it has shown infeasible. A first-order method
  // converges much further within its iterations in the node's propagated
  // box, which a linear relaxation solved by one takes whole. A quadratic
  // relaxation keeps the model's bounds on every continuous column: the
  // propagated ones come from the widened rows and sit just outside the
  // rows that imply them, near-duplicate constraints that left a first-order
  // method at its iteration limit on a quadratic objective. Over the node's
  // integer bounds the rows imply the propagated bounds anyway, so the
  // relaxation's points and optimum stay the same, and its dual bound,
  // valid over a box that holds the node's, stays valid for the node;
  // node_bound() measures its dual over the node's box too.
  node_model_.col_lower = node.lb;
  node_model_.col_upper = node.ub;
  node_model_wider_ = false;
  const bool quadratic = relaxation_model_.is_qp();
  if (quadratic || !first_order_relaxations()) {
    for (const std::size_t j : continuous_columns_) {
      if (!quadratic && std::isinf(root_lb_[j]) && std::isinf(root_ub_[j])) continue;
      node_model_wider_ = node_model_wider_ || root_lb_[j] < node.lb[j] || root_ub_[j] > node.ub[j];
      node_model_.col_lower[j] = root_lb_[j];
      node_model_.col_upper[j] = root_ub_[j];
    }
  }
  if (!options_.cuts) return;
  const std::vector<PoolCut> rows = select_node_rows(pools_.cut_pool, pools_.binary_conflicts);
  if (rows.empty()) return;
  append_pool_rows(node_model_, rows);
  node_model_extended_ = true;
}

void BranchAndCut::set_node_options(const BranchNode& node) {
  const WarmStart& warm = warm_start_of(node);
  Options& o = node_options_;
  if (warm.x.size() == columns())
    o.warm_start_primal = warm.x;
  else
    o.warm_start_primal.clear();
  o.warm_start_dual = warm.y;
  if (!o.warm_start_dual.empty()) o.warm_start_dual.resize(node_model_.row_lower.size(), 0.0);
  o.warm_start_basis = warm.basis;
  o.warm_start_basis_fingerprint = warm.basis_fingerprint;
  o.time_limit = context_.remaining();
}

// Solves the node model; proven_infeasible_ tells whether the answer's ray
// proves the node infeasible. An "INFEASIBLE" answer that cannot be proven for
// the widened rows (presolve decides such rows in exact arithmetic, with no
// room for the tolerance) is solved once more without presolve, and that
// answer counts; the first one's work is added to the statistics.
Result BranchAndCut::relax(const Options& options, const BranchNode& node) {
  Result r = solve_node(options, node);
  if (r.status != "INFEASIBLE" || proven_infeasible_ || !options.presolve) return r;
  Options again = options;
  again.presolve = false;
  again.time_limit = context_.remaining();
  Result second = solve_node(again, node);
  accumulate_statistics(result_, r);
  return second;
}

// One relaxation of the node model and proven_infeasible_ for it. The
// simplex hands back a Farkas ray that it could not certify on the node
// model's own bounds (a basic column without a finite bound there, whose
// reduced cost is only known to be near zero), with status "UNKNOWN": over
// the node's propagated box the same ray is checked again, and it is often
// a proof there. Under method "auto" such an answer comes back before the
// PDHG recovery, which runs only where that proof fails.
Result BranchAndCut::solve_node(const Options& options, const BranchNode& node) {
  NodeRelaxation answer;
  try {
    answer = solve_node_relaxation(node_model_, options);
  } catch (const std::runtime_error& error) {
    answer.result = failed_relaxation(error);
  }
  proven_infeasible_ = infeasibility_proven_for(answer.result, node);
  if (proven_infeasible_ || !answer.held) return std::move(answer.result);
  Result recovered = recover_node_relaxation(node_model_, options, std::move(answer));
  proven_infeasible_ = infeasibility_proven_for(recovered, node);
  return recovered;
}

// The proof is taken over the node's own box, where propagation has bounded
// continuous columns that the node model leaves wider or open: a
// ray's reduced costs, enclosed around zero on a column without a finite
// bound, certify nothing there.
bool BranchAndCut::infeasibility_proven_for(const Result& r, const BranchNode& node) const {
  if (r.status != "INFEASIBLE" && r.dual_ray.empty()) return false;
  return infeasibility_proven(node_model_, r, options_.tol, node.lb, node.ub);
}

// The node's options warm-started from R's point (the duals of rows added
// since start at zero), with the time that remains.
Options BranchAndCut::warm_started(const Result& r) const {
  Options o = node_options_;
  o.warm_start_primal = r.primal;
  o.warm_start_dual = r.dual;
  o.warm_start_dual.resize(node_model_.row_lower.size(), 0.0);
  o.time_limit = context_.remaining();
  return o;
}

void BranchAndCut::local_cut_rounds(Result& r, const BranchNode& node) {
  for (int round = 0; round < kCutRounds; ++round) {
    if (stop_requested(options_) || !(context_.elapsed() < options_.time_limit)) return;
    // A node that its ray proved infeasible is done, whatever the status
    // that came with the ray: cut and solved again it could lose its proof.
    if (proven_infeasible_ || r.status == "INFEASIBLE" || !usable(r, columns())) return;
    std::int64_t added = 0;
    {
      const InputKinds kinds(node_model_, model_);
      added = run_cut_families(kNodeCutFamilies, node_model_, &r.primal);
    }
    if (added == 0) return;
    node_model_extended_ = true;
    accumulate_statistics(result_, r);
    result_.local_cuts_added += added;
    result_.cuts_added += added;
    result_.cut_rounds += 1;
    r = relax(warm_started(r), node);
  }
}

// The certified bound of R for the node, whatever R's status: its own
// (taken over the node model's column bounds, which hold the node's box),
// and, where that is -inf or taken over a wider box and does not close the
// node, the bound of its dual over the node's own box (boxed_bound): in the
// first case always, in the second where it closes the node.
double BranchAndCut::node_bound(const BranchNode& node, const Result& r) {
  const double bound = widened_dual_bound(node_model_, r, options_.tol);
  // Without an incumbent nothing closes.
  const bool may_close = node_model_wider_ && std::isfinite(values_.incumbent);
  if ((bound != -kInf && !may_close) || closes(bound) ||
      r.dual.size() != node_model_.row_lower.size())
    return bound;
  const double boxed = boxed_bound(node, r);
  // Where R's own bound is finite, the node's box only decides whether the
  // node closes; the order of the open nodes stays that of R's bounds.
  return bound == -kInf || closes(boxed) ? std::max(bound, boxed) : bound;
}

// R's certified bound is -inf when a column without a finite bound keeps a
// reduced cost that rounding cannot fix in sign (the simplex leaves exact
// zeros on basic columns), and weaker than it need be where the node model
// leaves a continuous column a wider range than propagation gives it. Over
// the box the rows and the incumbent imply such columns are bounded, and
// the same dual gives a bound; the columns that stay unbounded get their
// reduced costs proven zero at a nearby dual point (repaired_dual_bound).
// It holds for the points that can still beat the incumbent, which is all
// a node bound is used for: pruning against the incumbent and a best bound
// never above it. An answer without a usable primal is measured at the
// origin, a linearisation point as valid as any for a convex objective.
double BranchAndCut::boxed_bound(const BranchNode& node, const Result& r) {
  if (!cutoff_) cutoff_.emplace(model_, options_.tol);
  const bool measured = usable(r, columns());
  const std::vector<double> origin(measured ? 0 : columns(), 0.0);
  return boxed_dual_bound(node_model_, measured ? r.primal : origin, r.dual, *cutoff_, node.lb,
                          node.ub, values_.incumbent, options_.tol);
}

// The node's relaxation solved once more, warm-started from R, at a
// hundredth of the tolerance: its certified bound (-inf when that answer is
// not usable), its work added to the statistics.
double BranchAndCut::sharper_bound(const BranchNode& node, const Result& r) {
  if (stop_requested(options_) || !(context_.elapsed() < options_.time_limit)) return -kInf;
  Options o = warm_started(r);
  o.tol = options_.tol / 100.0;
  o.warm_start_basis = r.basis;
  o.warm_start_basis_fingerprint = r.basis_fingerprint;
  const Result again = solve_relaxation(node_model_, o);
  accumulate_statistics(result_, again);
  if (!usable(again, columns())) return -kInf;
  return node_bound(node, again);
}

void BranchAndCut::count_node(const Result& r) {
  Result& result = result_;
  accumulate_statistics(result, r);
  result.monitor_checks += r.monitor_checks;
  result.host_candidate_checks += r.host_candidate_checks;
  result.skipped_candidate_checks += r.skipped_candidate_checks;
  result.nodes += 1;
  result.backend = r.backend;
  result.device = r.device;
  result.reason = r.reason;
  result.matrix_precision = r.matrix_precision;
  result.index_bits = r.index_bits;
  result.cuda_graphs = r.cuda_graphs;
  result.estimated_gpu_bytes = r.estimated_gpu_bytes;
}

void BranchAndCut::observe_pseudocost(const BranchNode& node, const Result& r) {
  if (options_.branching != "reliability" || node.branch_variable < 0 || r.status != "OPTIMAL")
    return;
  std::vector<Pseudocost>& table = node.branch_up ? pseudocosts_.up : pseudocosts_.down;
  const auto j = static_cast<std::size_t>(node.branch_variable);
  if (j < table.size())
    table[j].update(node.parent_objective, r.accuracy.objective, node.branch_distance);
}

void BranchAndCut::finish(bool emptied) {
  Result& result = result_;
  double best = std::min(values_.unresolved, values_.closed);
  result.nodes_remaining = values_.unresolved_count;
  if (!emptied) {
    const auto open = static_cast<std::int64_t>(queue_.size());
    result.nodes_remaining = values_.unresolved_count > kLargestCount - open
                                 ? kLargestCount
                                 : values_.unresolved_count + open;
    for (const BranchNode& node : queue_.nodes()) best = std::min(best, node.bound);
  }
  result.best_bound = best;
  const double incumbent = values_.incumbent;
  if (!std::isfinite(incumbent)) {
    if (emptied) result.status = values_.unresolved_count > 0 ? "UNKNOWN" : "INFEASIBLE";
  } else {
    result.best_bound = std::min(incumbent, best);
    result.relative_gap =
        std::isfinite(result.best_bound)
            ? std::max(incumbent - result.best_bound, 0.0) / std::max(std::fabs(incumbent), 1.0)
            : kInf;
    if (result.relative_gap <= options_.mip_gap)
      result.status = "OPTIMAL";
    else if (emptied)
      result.status = "UNKNOWN";
    result.accuracy = verifier_.evaluate(result.primal, result.dual, true);
  }
  if (result.status == "UNKNOWN")
    result.message = "Unresolved LP leaves retained; no unverified primal objective was used to prune";
  write_tree_checkpoint(tree_);
  result.total_seconds = seconds_since(start_);
}

}  // namespace

bool round_integer_bounds(const Model& model, std::vector<double>& lb, std::vector<double>& ub) {
  bool nonempty = true;
  for (std::size_t j = 0; j < model.var_types.size() && j < lb.size() && j < ub.size(); ++j) {
    if (model.var_types[j] == VarType::continuous) continue;
    if (std::fabs(lb[j]) < kIntegralLimit) lb[j] = std::ceil(lb[j]);
    if (std::fabs(ub[j]) < kIntegralLimit) ub[j] = std::floor(ub[j]);
    if (ub[j] < lb[j]) nonempty = false;
  }
  return nonempty;
}

std::int64_t first_checkpoint_due(std::int64_t nodes, std::int64_t interval) {
  interval = std::max<std::int64_t>(interval, 1);
  if (nodes <= 0) return 0;
  const std::int64_t below = nodes - nodes % interval;
  if (below == nodes) return nodes;
  return below > kLargestCount - interval ? kLargestCount : below + interval;
}

std::int64_t next_checkpoint_due(std::int64_t nodes, std::int64_t interval) {
  interval = std::max<std::int64_t>(interval, 1);
  return nodes > kLargestCount - interval ? kLargestCount : nodes + interval;
}

Result solve_mip(const Model& model, const Options& options) {
  const auto start = SolveClock::now();
  Result result;
  result.method = options.cuts ? "branch-and-cut" : "branch-and-bound";
  result.status = "NODE_LIMIT";
  std::vector<double> root_lb = model.col_lower;
  std::vector<double> root_ub = model.col_upper;
  if (!round_integer_bounds(model, root_lb, root_ub)) {
    result.status = "INFEASIBLE";
    result.message = "Integer variable has empty integer domain";
    result.total_seconds = seconds_since(start);
    return result;
  }
  BranchAndCut search(model, options, start, std::move(result), std::move(root_lb),
                      std::move(root_ub));
  return search.run();
}

}  // namespace movarek
