// The PDHG path of solve_continuous: set-up, outer loop and their shared state.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "movarek/bound_proofs.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/pdhg.hpp"
#include "movarek/presolve.hpp"
#include "movarek/result.hpp"
#include "movarek/verify.hpp"
#include "solver/elapsed.hpp"

namespace movarek {

// Everything the outer loop carries between passes. Vectors in the prepared
// space unless named otherwise; R holds the best point in the original space.
struct PdhgState {
  explicit PdhgState(const Model& original) : verifier(original) {}

  Result R;
  Verifier verifier;
  // Column bounds tightened by GPU propagation live here; empty otherwise.
  std::optional<Model> working;
  BoundPostsolve bounds;
  // After set-up the prepared model keeps its vectors and Q but no matrix
  // and no names: the engine holds its own copies of the matrix.
  Prepared P;
  std::unique_ptr<IterationBackend> engine;
  double step = 1.0;
  double weight = 1.0;
  double restart_reference = 0.0;
  std::int64_t since_restart = 0;
  std::int64_t next_polish = 100;
  std::int64_t last_rejected = 0;
  std::int64_t next_host_check = 0;
  std::vector<double> epoch_x;
  std::vector<double> epoch_y;
  PrimalWeightController controller;
  bool monitoring = false;
  // The options a resume must share with this run (continuous checkpoint).
  nlohmann::json configuration;
  SolveClock::time_point t0;
};

// Presolve, starting point and its tests, step size, primal weight and engine
// choice, then the resume of options.resume. Returns true when the solve is
// already decided (presolve verdict, optimal or unbounded start, zero time
// limit; no checkpoint is read then); state.R is then final.
bool setup_pdhg(const Model& model, const Options& options, PdhgState& state);

// The whole PDHG path: set-up, outer loop, final measurement.
// `caller_warm_start` says whether the warm start in `options`, if any, is
// the one the caller of the solve gave; only then does an engine failure
// name the warm start as its cause ("Warm start could not be used: ").
Result run_pdhg(const Model& model, const Options& options, bool caller_warm_start = true);

}  // namespace movarek
