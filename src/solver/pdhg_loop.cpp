/*
 * Runs the PDHG outer loop over a state that setup_pdhg has prepared. Each pass advances the
 * engine by a batch, fetches its current and averaged iterates, maps both to the original model
 * and measures them, and keeps the better one as the best answer. It then tests for optimality, a
 * Farkas certificate, polishing and a restart. A stop request, the time limit or the iteration
 * limit ends the loop. A full evaluation then rechecks the best point, and a checkpoint is written
 * at the start of due passes and on exit.
 */
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

#include "movarek/solver.hpp"
#include "movarek/stop.hpp"
#include "solver/continuous_checkpoint.hpp"
#include "solver/pdhg_driver.hpp"
#include "solver/polishing.hpp"
#include "verify/ray_violation.hpp"

namespace movarek {

namespace {

// One candidate mapped back to the original model and measured there.
struct Candidate {
  // These are the engine's prepared-space iterates; measure fills the original_ fields and
  // accuracy.
  std::vector<double> x;  // prepared space
  std::vector<double> y;
  std::vector<double> original_x;
  std::vector<double> original_y;
  Accuracy accuracy;
};

void measure(const Model& model, PdhgState& s, Candidate& c) {
  c.original_x = s.P.restore_x(c.x);
  // Duals are restored to the original rows, then lifted through the bound postsolve. Accuracy
  // here is the non-full evaluation; the full one is run before accepting optimality.
  c.original_y =
      s.bounds.lift_dual(model, c.original_x, s.P.restore_y(c.y, model.row_lower.size()), true);
  c.accuracy = s.verifier.evaluate(c.original_x, c.original_y, false);
}

bool all_finite(const std::vector<double>& v) {
  for (double e : v)
    if (!std::isfinite(e)) return false;
  return true;
}

// Scales a ray to unit max-norm and returns its certified Farkas margin, or
// -inf when the ray is empty, not finite or zero.
double certified_margin(const PdhgState& s, std::vector<double>& ray) {
  if (ray.empty() || !all_finite(ray)) return -std::numeric_limits<double>::infinity();
  double largest = 0.0;
  for (double e : ray) largest = std::max(largest, std::fabs(e));
  if (!(largest > 0.0)) return -std::numeric_limits<double>::infinity();
  // Example: ray [2,-4] becomes [0.5,-1] before its bound is taken.
  for (double& e : ray) e /= largest;
  return s.verifier.infeasibility_bound(ray);
}

long double squared_distance(const std::vector<double>& a, const std::vector<double>& b) {
  long double sum = 0.0L;
  // Runs over the shorter length, so an empty epoch vector gives 0 and blocks the weight update in
  // restart.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const long double d = static_cast<long double>(a[i]) - b[i];
    sum += d * d;
  }
  return sum;
}

// One progress line on standard error for a host check.
void print_progress(const Model& model, const PdhgState& s, const Accuracy& a) {
  std::cerr << "iter=" << s.R.iterations << " objective=" << a.objective * model.sense
            << " primal=" << a.primal_residual << " dual=" << a.dual_residual
            << " gap=" << a.relative_gap << " seconds=" << seconds_since(s.t0) << "\n";
}

bool halpern_restarts(const Options& o) { return o.method == "rhpdhg" || o.method == "r2hpdhg"; }

// Tries the three rays in order; true when one certifies infeasibility
// beyond tol. A ray whose margin proves less (a model that misses its rows
// by round-off, 3 * 0.1 against 0.3) is no verdict: the solve accepts
// answers that miss a row by as much.
bool farkas_test(const Model& model, double tol, PdhgState& s, const Candidate& chosen,
                 const Candidate& other) {
  // The rays are the better iterate's dual, the other iterate's dual, and the change in the better
  // dual since the last restart; a missing epoch entry counts as 0.
  std::vector<double> rays[3];
  rays[0] = chosen.original_y;
  rays[1] = other.original_y;
  std::vector<double> difference(chosen.y.size());
  for (std::size_t i = 0; i < difference.size(); ++i)
    difference[i] = chosen.y[i] - (i < s.epoch_y.size() ? s.epoch_y[i] : 0.0);
  rays[2] = s.bounds.lift_dual(model, chosen.original_x,
                               s.P.restore_y(difference, model.row_lower.size()), false);
  for (auto& ray : rays) {
    const double margin = certified_margin(s, ray);
    // The first ray whose proven row violation exceeds tol sets INFEASIBLE and ends the loop;
    // later rays are not tried.
    if (proven_row_violation(model, ray, margin) > tol) {
      s.R.status = "INFEASIBLE";
      s.R.message = "Independently verified box/row Farkas certificate";
      s.R.dual_ray = ray;
      s.R.verified_margin = margin;
      return true;
    }
  }
  return false;
}

void restart(const Options& options, PdhgState& s, const std::vector<double>& x,
             const std::vector<double>& y, double chosen_kkt, bool use_average) {
  const bool halpern = is_halpern_method(options);
  // The primal weight moves only under adaptive steps, a Halpern method or the pid controller.
  if (options.adaptive || halpern || options.primal_weight == "pid") {
    const long double dx = squared_distance(x, s.epoch_x);
    const long double dy = squared_distance(y, s.epoch_y);
    if (!x.empty() && !y.empty() && dx > 1e-24L && dy > 1e-24L) {
      if (options.primal_weight == "pid") {
        s.weight = s.controller.update(s.weight, dx, dy);
      } else {
        // The fixed rule takes the geometric mean of the old weight and the clamped ratio: weight
        // 1 with dy/dx = 100 gives ratio 10 and a new weight of sqrt(10), about 3.16.
        const double ratio = static_cast<double>(std::sqrt(dy / dx));
        s.weight = std::sqrt(s.weight * std::min(1e4, std::max(1e-4, ratio)));
      }
      s.R.weight_updates += 1;
    }
  }
  // An engine that can reset to its own candidate does so; otherwise it is reset to the given
  // point. Either way the epoch records the given point.
  if (!s.engine->reset_candidate(use_average)) s.engine->reset(x, y);
  s.epoch_x = x;
  s.epoch_y = y;
  s.R.restarts += 1;
  s.since_restart = 0;
  s.restart_reference = chosen_kkt;
}

// The engine's steps. A warm start far from any solution (finite, but as
// large as the double range allows) can make the first steps overflow;
// then the error says that the caller's warm start is what could not be
// used. A warm start the solver chose itself is no fault of the caller's.
int advance(const Options& options, bool caller_warm_start, IterationBackend& engine, int n,
            const PdhgState& s) {
  // Only a warm start from the caller gets its errors rewrapped; the plain call lets exceptions
  // pass unchanged.
  const bool warm = caller_warm_start &&
                    (!options.warm_start_primal.empty() || !options.warm_start_dual.empty());
  if (!warm) return engine.advance(n, s.step / s.weight, s.step * s.weight);
  try {
    return engine.advance(n, s.step / s.weight, s.step * s.weight);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("Warm start could not be used: ") + error.what());
  }
}

}  // namespace

Result run_pdhg(const Model& model, const Options& options, bool caller_warm_start) {
  PdhgState s(model);
  if (setup_pdhg(model, options, s)) return std::move(s.R);
  Result& R = s.R;
  IterationBackend& engine = *s.engine;
  const double tol = options.tol;
  Candidate current, average;
  std::vector<double> halpern_x, halpern_y;

  // Starting at the current count makes the first pass write a checkpoint before any step,
  // including after a resume.
  std::int64_t next_checkpoint = R.iterations;
  while (R.iterations < options.iteration_limit) {
    if (R.iterations >= next_checkpoint) {
      write_continuous_checkpoint(model, options, s);
      next_checkpoint = R.iterations + options.checkpoint_nodes;
    }
    if (stop_requested(options)) {
      R.status = "INTERRUPTED";
      break;
    }
    if (seconds_since(s.t0) >= options.time_limit) {
      R.status = "TIME_LIMIT";
      break;
    }
    // A batch is check_every iterations, cut at the limit: with limit 1000, 950 done and
    // check_every 100, it is 50.
    const auto n = static_cast<int>(
        std::min<std::int64_t>(options.check_every, options.iteration_limit - R.iterations));
    const auto advance_start = SolveClock::now();
    const int done = advance(options, caller_warm_start, engine, n, s);
    R.iteration_seconds += seconds_since(advance_start);
    R.iterations += done;
    s.since_restart += done;
    // The engine reports a running total, so only the increase since the last pass is added.
    const std::int64_t rejected = engine.rejected_steps();
    R.rejected_steps += rejected - s.last_rejected;
    s.last_rejected = rejected;

    const auto check_start = SolveClock::now();
    if (s.monitoring && options.gpu_monitor) {
      const double estimate = engine.monitor();
      R.monitor_checks += 1;
      // With the device monitor, measurement runs only when the count is due, or when the estimate
      // is nonfinite or within 10*tol. It also runs on an engine restart request, at a limit, or
      // when polishing is due.
      const bool host_check =
          R.iterations >= s.next_host_check || !std::isfinite(estimate) || estimate <= 10 * tol ||
          engine.restart_requested() || R.iterations >= options.iteration_limit ||
          seconds_since(s.t0) >= options.time_limit ||
          (options.polishing && R.iterations >= s.next_polish);
      if (!host_check) {
        R.skipped_candidate_checks += 1;
        R.verification_seconds += seconds_since(check_start);
        continue;
      }
      // The next count-due check is at least 1000 iterations away, even when check_every is
      // smaller.
      s.next_host_check = R.iterations + std::max<std::int64_t>(options.check_every, 1000);
    }

    R.host_candidate_checks += 1;
    engine.candidates(current.x, current.y, average.x, average.y);
    const bool engine_restart = engine.restart_requested();
    // Restarting Halpern methods restart from the average captured on the pass where the engine
    // asked.
    if (halpern_restarts(options) && engine_restart) {
      halpern_x = average.x;
      halpern_y = average.y;
    }
    measure(model, s, current);
    measure(model, s, average);
    // A tie goes to the current iterate.
    const bool average_better = average.accuracy.kkt_error < current.accuracy.kkt_error;
    Candidate& chosen = average_better ? average : current;
    Candidate& other = average_better ? current : average;
    Accuracy accuracy = chosen.accuracy;

    if (!accuracy.finite) {
      R.verification_seconds += seconds_since(check_start);
      if (options.verbose) print_progress(model, s, accuracy);
      R.status = "NUMERICAL_ERROR";
      R.message = "Nonfinite iterate or diagnostic";
      break;
    }
    // The best answer changes only on a strict improvement in the cheap KKT error.
    if (R.accuracy.kkt_error > accuracy.kkt_error) {
      R.primal = chosen.original_x;
      R.dual = chosen.original_y;
      R.accuracy = accuracy;
    }
    R.verification_seconds += seconds_since(check_start);
    if (options.verbose) print_progress(model, s, accuracy);

    // A cheap pass under tol is confirmed with the full evaluation. If that fails, the full
    // figures drive the tests below.
    if (accuracy.kkt_error <= tol) {
      const auto confirm_start = SolveClock::now();
      const Accuracy full = s.verifier.evaluate(chosen.original_x, chosen.original_y, true);
      R.verification_seconds += seconds_since(confirm_start);
      if (full.kkt_error <= tol) {
        R.primal = chosen.original_x;
        R.dual = chosen.original_y;
        R.accuracy = full;
        R.status = "OPTIMAL";
        break;
      }
      accuracy = full;
    }

    // Infeasibility is tested only from 1000 iterations on, and only while the chosen point's
    // primal residual exceeds tol.
    if (R.iterations >= 1000 && accuracy.primal_residual > tol &&
        farkas_test(model, tol, s, chosen, other))
      break;

    // Polishing is tried only for LPs and once next_polish is reached; a true return from
    // polish_candidate ends the loop.
    if (options.polishing && !model.is_qp() && R.iterations >= s.next_polish &&
        polish_candidate(model, options, s, chosen.original_x, chosen.original_y,
                         accuracy.relative_gap))
      break;

    bool restart_now = false;
    const std::vector<double>* restart_x = &chosen.x;
    const std::vector<double>* restart_y = &chosen.y;
    if (halpern_restarts(options)) {
      restart_now = options.restart && engine_restart;
      restart_x = &halpern_x;
      restart_y = &halpern_y;
    } else {
      // Other methods wait at least two batches, then restart when the KKT error has halved
      // against the last restart or patience runs out. Patience is 2000 iterations, or half the
      // total past 4000.
      const std::int64_t patience = std::max<std::int64_t>(2000, R.iterations / 2);
      restart_now = options.restart && s.since_restart >= 2 * std::int64_t{options.check_every} &&
                    (accuracy.kkt_error < 0.5 * s.restart_reference || s.since_restart >= patience);
    }
    if (restart_now) {
      // The average is used when it strictly beats the current iterate, and always for restarting
      // Halpern methods.
      const bool use_average = current.accuracy.kkt_error > average.accuracy.kkt_error ||
                               halpern_restarts(options);
      restart(options, s, *restart_x, *restart_y, accuracy.kkt_error, use_average);
    }
  }

  const auto final_start = SolveClock::now();
  R.accuracy = s.verifier.evaluate(R.primal, R.dual, true);
  R.verification_seconds += seconds_since(final_start);
  // The full evaluation of the best point can turn OPTIMAL into NUMERICAL_ERROR; other statuses
  // keep their value.
  if (R.status == "OPTIMAL" && (!R.accuracy.finite || R.accuracy.kkt_error > tol))
    R.status = "NUMERICAL_ERROR";
  // Reached on every exit from the loop, whatever the status.
  write_continuous_checkpoint(model, options, s);
  R.total_seconds = seconds_since(s.t0);
  return std::move(R);
}

}  // namespace movarek
