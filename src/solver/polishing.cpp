/*
 * Turns a nearly converged PDHG candidate into a verified optimum with two short PDHG sub-solves
 * that seek feasibility alone, and adds their work to the parent's statistics. The first sub-solve
 * runs on a zero-objective copy of the model from x. The second runs on the dual feasibility model
 * from y. Both use options from sub_solve_options, so neither checkpoints nor polishes on its own.
 * The two results are then scored together by the state's verifier, and the pair is kept only when
 * it beats the current best KKT error.
 */
#include "solver/polishing.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "movarek/polishing.hpp"
#include "movarek/solver.hpp"
#include "movarek/stop.hpp"

namespace movarek {

namespace {

constexpr std::int64_t kLargestCount = std::numeric_limits<std::int64_t>::max();

// The options of both sub-solves: plain adaptive PDHG on the same limits,
// without checkpoints or polishing of their own.
Options sub_solve_options(const Options& options) {
  Options sub = options;
  sub.method = "pdhg";
  sub.adaptive = true;
  sub.polishing = false;
  sub.checkpoint_out.clear();
  sub.resume.clear();
  return sub;
}

bool out_of_time(const Options& options, const PdhgState& s) {
  return stop_requested(options) || seconds_since(s.t0) >= options.time_limit;
}

}  // namespace

void merge_polish_statistics(Result& parent, const Result& child) {
  parent.preprocess_seconds += child.preprocess_seconds;
  parent.transfer_setup_seconds += child.transfer_setup_seconds;
  parent.iteration_seconds += child.iteration_seconds;
  parent.verification_seconds += child.verification_seconds;
  parent.iterations += child.iterations;
  parent.restarts += child.restarts;
  parent.rejected_steps += child.rejected_steps;
  parent.weight_updates += child.weight_updates;
  parent.polishing_iterations += child.iterations;
}

bool polish_candidate(const Model& model, const Options& options, PdhgState& s,
                      const std::vector<double>& x, const std::vector<double>& y,
                      double relative_gap) {
  Result& R = s.R;
  const std::int64_t it = R.iterations;
  // The next attempt is scheduled before any early return, so a refused attempt still backs off.
  // The guard keeps 2 * it from overflowing: it = 1000 gives 2000.
  s.next_polish = it > kLargestCount / 2 ? kLargestCount : 2 * it;
  // For example, iteration_limit 10000 and it 800 give min(4600, 100) = 100 iterations per
  // sub-solve. Below 8 iterations done, it / 8 is 0 and no attempt is made.
  const std::int64_t budget = std::min((options.iteration_limit - it) / 2, it / 8);
  if (budget <= 0) return false;
  if (!(relative_gap <= 0.01) || out_of_time(options, s)) return false;
  R.polishing_attempts += 1;

  Model primal_model = model;
  std::fill(primal_model.c.begin(), primal_model.c.end(), 0.0);
  primal_model.offset = 0.0;
  Options sub = sub_solve_options(options);
  sub.warm_start_primal = x;
  sub.warm_start_dual.assign(model.row_lower.size(), 0.0);
  sub.iteration_limit = budget;
  sub.time_limit = std::max(options.time_limit - seconds_since(s.t0), 0.0);
  const Result primal = run_pdhg(primal_model, sub, false);
  merge_polish_statistics(R, primal);
  // A non-finite measure or a primal residual above tol ends the attempt before the dual sub-solve
  // is paid for. The negated test also rejects NaN.
  if (!primal.accuracy.finite || !(primal.accuracy.primal_residual <= options.tol)) return false;

  if (out_of_time(options, s)) return false;
  const Model dual_model = dual_feasibility_model(model);
  sub.warm_start_primal = y;
  sub.warm_start_dual.assign(model.c.size(), 0.0);
  sub.iteration_limit = std::min(options.iteration_limit - it, budget);
  sub.time_limit = std::max(options.time_limit - seconds_since(s.t0), 0.0);
  const Result dual = run_pdhg(dual_model, sub, false);
  merge_polish_statistics(R, dual);
  // The dual model's primal vector stands for the row duals, so its length must equal the row
  // count.
  if (dual.primal.size() != model.row_lower.size()) return false;

  const Accuracy pair = s.verifier.evaluate(primal.primal, dual.primal, true);
  // The pair is measured on the full model. It replaces R's point whenever its KKT error is
  // strictly smaller, even if it still misses tol.
  if (!pair.finite || !(pair.kkt_error < R.accuracy.kkt_error)) return false;
  R.primal = primal.primal;
  R.dual = dual.primal;
  R.accuracy = pair;
  if (!(pair.kkt_error <= options.tol)) return false;
  R.status = "OPTIMAL";
  return true;
}

}  // namespace movarek
