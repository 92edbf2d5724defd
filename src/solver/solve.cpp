/*
 * Validates a model and its options, turns away requests that the build or the model cannot serve,
 * then hands the model to the MIP or continuous solver and records the total time. Invalid option
 * combinations throw runtime_error through refuse. Valid requests that are not served here return
 * a Result with status UNSUPPORTED instead of throwing.
 */
#include <cmath>
#include <stdexcept>

#include "movarek/gpu.hpp"
#include "movarek/mip.hpp"
#include "movarek/solver.hpp"
#include "movarek/stop.hpp"
#include "solver/elapsed.hpp"
#include "solver/halpern_guard.hpp"

namespace movarek {

namespace {

Result unsupported(const std::string& message) {
  Result r;
  r.status = "UNSUPPORTED";
  r.message = message;
  return r;
}

[[noreturn]] void refuse(const char* message) { throw std::runtime_error(message); }

}  // namespace

Result solve(const Model& model, const Options& options) {
  const auto start = SolveClock::now();
  model.validate();
  validate_options(options);
  // The checks run in a fixed order, so when several apply, the first one decides between an
  // exception and an UNSUPPORTED result.
  if (options.gpu_presolve && (options.device == "cpu" || !cuda_available()))
    refuse("GPU bound propagation requires an available CUDA backend");
  if (options.batch_strong_branching &&
      (options.device == "cpu" || !cuda_available() || model.is_qp() ||
       options.branching != "reliability" || !model.is_mip()))
    refuse("Batched strong branching requires CUDA MILP and reliability branching");
  if (options.checkpoint_nodes < 1) refuse("Checkpoint node interval must be positive");
  if (options.device == "hip") return unsupported("Requested GPU backend not compiled: hip");
  if (options.polishing && model.is_qp())
    refuse("Feasibility polishing currently requires LP relaxations");
  refuse_unfit_halpern(model, options);
  if (!options.warm_start_primal.empty() && options.warm_start_primal.size() != model.c.size())
    refuse("Warm-start primal dimension mismatch");
  if (!options.warm_start_dual.empty() &&
      options.warm_start_dual.size() != model.row_lower.size())
    refuse("Warm-start dual dimension mismatch");
  // Warm-start entries are checked for NaN and infinity only after both lengths have matched.
  for (const auto* v : {&options.warm_start_primal, &options.warm_start_dual})
    for (double e : *v)
      if (!std::isfinite(e)) refuse("Nonfinite warm start");
  // Negative diagonal terms are rejected here only when Q has no stored entries.
  if (model.Q.values.empty()) {
    for (double e : model.d)
      if (e < 0) return unsupported("Nonconvex quadratic objective");
  }
  if (options.device == "cuda" && !cuda_available()) return unsupported(cuda_description());

  Result result = model.is_mip() ? solve_mip(model, options) : solve_continuous(model, options);
  // total_seconds counts from before validation, so it includes all these checks.
  result.total_seconds = seconds_since(start);
  return result;
}

}  // namespace movarek
