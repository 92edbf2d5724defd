/*
 * Runs a primal-dual predictor-corrector interior-point method on the prepared model in the
 * barrier form, which has equality rows with multipliers y and inequality rows with slacks s and
 * multipliers z, both kept positive. run_barrier prepares the model, builds the form and picks a
 * starting point or resumes from a checkpoint. Each loop pass then writes a checkpoint, checks the
 * iterate in the original model's space with CandidateCheck, tests the stop request and the
 * limits, and takes one newton_step. The NewtonSystem is built on the first step and reused after
 * that. The result carries the best verified candidate, not the last iterate.
 */
#include "engines/barrier.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>

#include "engines/barrier_checkpoint.hpp"
#include "engines/barrier_form.hpp"
#include "movarek/engines.hpp"
#include "movarek/gpu.hpp"
#include "movarek/presolve.hpp"
#include "movarek/stop.hpp"
#include "movarek/verify.hpp"
#include "model/out_of_memory.hpp"
#include "solver/elapsed.hpp"

namespace movarek {

namespace {

// Steps go only 99.5% of the way to the boundary, so s and z stay strictly positive.
constexpr double kFractionToBoundary = 0.995;
// The message of a solve that stopped before its factorisation could start.
constexpr const char* kStoppedWaiting =
    "Stopped while waiting for another barrier Newton factorization to finish";

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// The starting point: midpoints of finitely bounded columns, else the
// reference (0, or the warm start in prepared units) clamped to the bounds;
// y = 0, z = 1 and s = max(1, g - G x).
BarrierIterate starting_point(const Prepared& prepared, const BarrierForm& form,
                              const std::vector<double>& warm) {
  const Model& pm = prepared.model;
  BarrierIterate it;
  it.x.resize(form.n);
  for (std::int32_t j = 0; j < form.n; ++j) {
    const double lo = pm.col_lower[j], hi = pm.col_upper[j];
    if (finite(lo) && finite(hi)) {
      // Written as 0.5*hi + 0.5*lo, the sum cannot overflow when both bounds are near the largest
      // double.
      it.x[j] = 0.5 * hi + 0.5 * lo;
      continue;
    }
    // The warm value is looked up by the prepared column's original index and divided by its scale
    // to get prepared units; at() raises on an out-of-range entry.
    const double reference =
        warm.empty() ? 0.0
                     : warm.at(static_cast<std::size_t>(prepared.column_map.at(j))) /
                           prepared.column_scale.at(j);
    it.x[j] = std::min(hi, std::max(lo, reference));
  }
  it.y = Eigen::VectorXd::Zero(form.mE());
  it.z = Eigen::VectorXd::Ones(form.mG());
  // Slacks start at no less than 1, so z∘s starts positive and the first mu is above zero.
  it.s = (form.g - form.G * it.x).cwiseMax(1.0);
  return it;
}

// Maps the iterate back to the original model, verifies it there, keeps it
// in the result when its KKT error is the smallest so far, and tells whether
// it is within the tolerance.
class CandidateCheck {
 public:
  CandidateCheck(const Model& model, const Prepared& prepared, const BarrierForm& form, double tol)
      : model_(model), prepared_(prepared), form_(form), verifier_(model), tol_(tol) {}

  bool operator()(const BarrierIterate& it, Result& result) {
    // Equality multipliers and signed inequality multipliers add up to one dual per prepared row.
    // A row index below 0 has no prepared row and is skipped, and a row found in both lists gets
    // the sum.
    std::vector<double> y(prepared_.model.row_lower.size(), 0.0);
    for (std::size_t i = 0; i < form_.equality_rows.size(); ++i)
      if (form_.equality_rows[i].row >= 0) y[form_.equality_rows[i].row] += it.y[i];
    for (std::size_t i = 0; i < form_.inequality_rows.size(); ++i)
      if (form_.inequality_rows[i].row >= 0)
        y[form_.inequality_rows[i].row] += form_.inequality_rows[i].sign * it.z[i];
    std::vector<double> x_o =
        prepared_.restore_x(std::vector<double>(it.x.data(), it.x.data() + it.x.size()));
    std::vector<double> y_o = prepared_.restore_y(y, model_.row_lower.size());
    const Accuracy a = verifier_.evaluate(x_o, y_o, true);
    if (!a.finite) return false;
    // Only a strictly smaller KKT error replaces the stored candidate, compared with
    // result.accuracy as it stands (a resumed candidate's accuracy after resume_barrier).
    if (a.kkt_error < result.accuracy.kkt_error) {
      result.primal = std::move(x_o);
      result.dual = std::move(y_o);
      result.accuracy = a;
    }
    // The return value judges this iterate alone, even when a better candidate was kept earlier.
    return a.kkt_error <= tol_;
  }

 private:
  const Model& model_;
  const Prepared& prepared_;
  const BarrierForm& form_;
  Verifier verifier_;
  double tol_;
};

// Largest step in [0, 1] along d that keeps v + step d >= (1 - fraction) v
// where d is negative: min(1, min over d_i < 0 of -fraction v_i / d_i).
double step_to_boundary(const Eigen::VectorXd& v, const Eigen::VectorXd& d, double fraction) {
  // Example: v = (2, 1), d = (-4, 1) and fraction 0.995 give 0.995 * 2 / 4 = 0.4975; the second
  // entry does not limit the step because d is positive there.
  double step = 1.0;
  for (Eigen::Index i = 0; i < v.size(); ++i)
    if (d[i] < 0.0) step = std::min(step, -fraction * v[i] / d[i]);
  return step;
}

// One predictor-corrector step from `it`; returns mu of the iterate before
// it, or nothing when `stop` ended the factorisation (the iterate unchanged).
std::optional<double> newton_step(const BarrierForm& form, NewtonSystem& system,
                                  BarrierIterate& it, BarrierResiduals& r, NewtonStep& step,
                                  const std::function<bool()>& stop) {
  const std::int32_t mG = form.mG();
  barrier_residuals(form, it, r);
  const Eigen::VectorXd zs = it.z.cwiseProduct(it.s);
  // mu is the mean complementarity z·s / mG; with no inequality rows it is 0 and the corrector
  // below is skipped.
  const double mu = mG > 0 ? zs.sum() / mG : 0.0;
  // The negated comparisons also reject NaN minima; the check runs before any factorisation.
  if (!it.x.allFinite() || !it.s.allFinite() || !it.z.allFinite() ||
      (mG > 0 && (!(it.s.minCoeff() > 0.0) || !(it.z.minCoeff() > 0.0))))
    throw std::runtime_error("Nonfinite/nonpositive barrier state");
  if (!system.assemble_and_factorize(it.z, it.s, stop)) return std::nullopt;
  system.direction(it, r, zs, step);
  if (mG > 0) {
    // Affine predictor: full steps to the boundary (fraction 1) measure how far complementarity
    // could fall.
    const double alpha_p = step_to_boundary(it.s, step.ds, 1.0);
    const double alpha_d = step_to_boundary(it.z, step.dz, 1.0);
    const double mu_aff = (it.s + alpha_p * step.ds).dot(it.z + alpha_d * step.dz) / mG;
    // Mehrotra's centering sigma = (mu_aff / mu)^3, clamped to [0, 1]; for example, mu = 1 and
    // mu_aff = 0.5 give sigma = 0.125. The 1e-300 floor keeps the ratio finite when mu is 0.
    const double sigma =
        std::min(1.0, std::max(0.0, std::pow(std::max(mu_aff, 0.0) / std::max(mu, 1e-300), 3)));
    // The corrector right-hand side adds the second-order term ds∘dz and aims at sigma * mu; the
    // second direction() call overwrites `step`.
    const Eigen::VectorXd rc =
        ((step.ds.cwiseProduct(step.dz) + zs).array() - sigma * mu).matrix();
    system.direction(it, r, rc, step);
  }
  // x and s share the primal step length, while y and z take the separate dual one.
  const double alpha_p = step_to_boundary(it.s, step.ds, kFractionToBoundary);
  const double alpha_d = step_to_boundary(it.z, step.dz, kFractionToBoundary);
  it.x += alpha_p * step.dx;
  it.s += alpha_p * step.ds;
  it.y += alpha_d * step.dy;
  it.z += alpha_d * step.dz;
  return mu;
}

}  // namespace

Result run_barrier(const Model& model, const Options& options, const BarrierHooks& hooks) {
  Result result;
  result.method = "predictor-corrector-barrier";
  result.reason = "CPU sparse Newton factorization";
  const bool gpu = gpu_request(options);
  if (gpu) {
    if (!cuda_available()) {
      result.status = "UNSUPPORTED";
      result.message = "CUDA device unavailable";
      return result;
    }
    result.backend = "cuda";
    result.reason = "GPU sparse BiCGSTAB Newton solves; CPU KKT assembly";
  }

  const auto start = SolveClock::now();
  const Prepared prepared = prepare(model, options);
  result.preprocess_seconds = seconds_since(start);
  // A non-empty status means preprocessing settled the model; any dual ray it returns is scored by
  // its Farkas margin on the original model.
  if (!prepared.status.empty()) {
    result.status = prepared.status;
    result.message = prepared.message;
    result.dual_ray = prepared.ray;
    if (!result.dual_ray.empty())
      result.verified_margin = Verifier(model).infeasibility_bound(result.dual_ray);
    return result;
  }

  const BarrierForm form = build_barrier_form(prepared.model);
  if (!form.refusal.empty()) {
    result.status = "UNSUPPORTED";
    result.message = form.refusal;
    return result;
  }

  BarrierIterate it = starting_point(prepared, form, options.warm_start_primal);
  const std::string fingerprint = model.fingerprint();
  // Resuming overwrites the iterate and result.iterations, so the counter k continues from the
  // resumed count.
  if (!options.resume.empty()) resume_barrier(model, fingerprint, options, it, result);

  CandidateCheck candidate(model, prepared, form, options.tol);
  // The solve entry refuses intervals below 1; a direct call with one
  // checkpoints every iteration.
  const std::int64_t interval = std::max<std::int64_t>(options.checkpoint_nodes, 1);
  result.status = "ITERATION_LIMIT";
  std::int64_t k = result.iterations;
  // A resumed count already past the limit skips the loop, and the status stays ITERATION_LIMIT.
  if (k <= options.iteration_limit) {
    std::unique_ptr<NewtonSystem> system;
    BarrierResiduals residuals;
    NewtonStep step;
    const auto time_is_up = [&] { return seconds_since(start) >= options.time_limit; };
    const std::function<bool()> stop = [&] { return stop_requested(options) || time_is_up(); };
    // The candidate check comes before the iteration-limit test, so the iterate reached by the
    // last allowed step is still checked.
    for (;; ++k) {
      try {
        if (k % interval == 0) write_barrier_checkpoint(fingerprint, options, result, it);
        if (candidate(it, result)) {
          result.status = "OPTIMAL";
          break;
        }
        if (stop_requested(options)) {
          result.status = "INTERRUPTED";
          break;
        }
        if (time_is_up()) {
          result.status = "TIME_LIMIT";
          break;
        }
        if (k == options.iteration_limit) break;
        // The system is created only when a step is needed, so a starting point that already
        // verifies never builds it.
        if (!system) {
          std::unique_ptr<NewtonGpu> solves;
          if (gpu) solves = std::make_unique<NewtonGpu>(NewtonGpu{options, start});
          system = std::make_unique<NewtonSystem>(form, hooks.fresh_analysis, std::move(solves),
                                                  hooks.before_factorization);
        }
        const std::optional<double> mu = newton_step(form, *system, it, residuals, step, stop);
        if (!mu) {
          // A stop during the factorisation: the same statuses as at the top.
          result.status = stop_requested(options) ? "INTERRUPTED" : "TIME_LIMIT";
          if (system->stopped_waiting()) result.message = kStoppedWaiting;
          break;
        }
        // Only completed steps are counted; k and result.iterations advance together.
        result.iterations += 1;
        if (hooks.on_step) hooks.on_step(it);
        if (options.verbose) {
          std::ostringstream line;
          line << "barrier_iter=" << result.iterations << " mu=" << *mu << '\n';
          std::cerr << line.str();
        }
      } catch (const std::exception& error) {
        result.status = "NUMERICAL_ERROR";
        result.message = failure_message(error, "barrier iteration");
        break;
      }
    }
  }
  // The final checkpoint is written for every status; it sits outside the try, so its errors pass
  // to the caller.
  write_barrier_checkpoint(fingerprint, options, result, it);
  const double elapsed = seconds_since(start);
  // Clamped at 0 so the iteration time is never negative.
  result.iteration_seconds = std::max(0.0, elapsed - result.preprocess_seconds);
  result.total_seconds = elapsed;
  return result;
}

Result solve_barrier(const Model& model, const Options& options) {
  return run_barrier(model, options, {});
}

}  // namespace movarek
