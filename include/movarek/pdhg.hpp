// The first-order engine: the iteration interface the PDHG driver advances,
// its CPU factory, the operator-norm estimate and the PID primal weight.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "movarek/export.hpp"
#include "movarek/model.hpp"
#include "movarek/sparse.hpp"

namespace movarek {

// A primal-dual hybrid gradient engine on a prepared model: n columns, m rows.
// The driver hands it blocks of steps and reads iterates back; one engine is
// used by one thread.
class MOVAREK_API IterationBackend {
 public:
  IterationBackend() = default;
  IterationBackend(const IterationBackend&) = delete;
  IterationBackend& operator=(const IterationBackend&) = delete;
  virtual ~IterationBackend();

  // Runs up to n steps with primal step tau and dual step sigma; returns the
  // steps done (fewer than n only when a Halpern restart is requested). n <= 0
  // does nothing and returns n. Throws "Nonfinite PDHG step" (fixed steps,
  // non-finite trial) and "PDHG backtracking exhausted" (40 rejected trials);
  // after a throw the engine still holds its last accepted point.
  virtual int advance(int n, double tau, double sigma) = 0;
  // The whole engine state as ten vectors: x, y, primal step, x average,
  // y average, A x, the three Halpern anchors (empty outside Halpern mode)
  // and eight counters.
  virtual std::vector<std::vector<double>> snapshot() = 0;
  // Takes back a snapshot of an engine of the same shape and mode. Throws
  // "CPU checkpoint state count", "CPU checkpoint state dimensions" or
  // "Invalid CPU checkpoint counters" and then changes nothing.
  virtual void restore(const std::vector<std::vector<double>>& states) = 0;
  // Rejected trial steps since construction (base: 0).
  virtual std::int64_t rejected_steps() const;
  // True when the engine asks the driver for a restart (base: false).
  virtual bool restart_requested() const;
  // Device-side convergence estimate (base: +infinity).
  virtual double monitor();
  // Copies the current iterate and the averages (for a Halpern engine the
  // last plain PDHG output) out, in argument order.
  virtual void candidates(std::vector<double>& x, std::vector<double>& y,
                          std::vector<double>& x_average, std::vector<double>& y_average) = 0;
  // Restarts from the engine's own current or averaged iterate when it can
  // (base: false, the driver then calls reset).
  virtual bool reset_candidate(bool use_average);
  // Restarts from (x, y): averages cleared, Halpern anchor moved there; the
  // step factor and the step counters carry over.
  virtual void reset(const std::vector<double>& x, const std::vector<double>& y) = 0;
};

// The CPU engine for min c'x + 1/2 sum d_j x_j^2 + 1/2 x'Qx subject to the
// model's row and column bounds. The model must be valid (Model::validate)
// and outlive the engine. x0 needs n entries and y0 m. adaptive: backtracking
// step sizes (ignored when Q stores values); halpern: Halpern iteration with
// the given reflection in [0, 1]; restart: Halpern restart requests allowed.
// Throws
// "Halpern requires a fixed PDHG operator" (adaptive and halpern),
// "Invalid Halpern reflection" (not finite or outside [0, 1]),
// "CPU backend model dimensions" (model vectors not matching A) and
// "CPU backend point dimensions" (x0 or y0 of the wrong length).
MOVAREK_API std::unique_ptr<IterationBackend> cpu_backend(const Model& model,
                                                          const std::vector<double>& x0,
                                                          const std::vector<double>& y0,
                                                          bool adaptive, bool halpern,
                                                          double reflection, bool restart);

// Estimate of the largest singular value of A by `iterations` power steps from
// a fixed pseudo-random start: the largest |A v| met over unit vectors v, so
// never above the true norm beyond rounding, and the same bits on every run.
// 0.0 for iterations <= 0, a matrix without stored values, or whenever no
// finite estimate can be made.
MOVAREK_API double power_norm(const Sparse& A, int iterations);

// PID control of the logarithm of the PDHG primal weight towards
// sqrt(dual movement / primal movement).
struct MOVAREK_API PrimalWeightController {
  double integral = 0.0;  // kept within [-100, 100]
  double previous_error = 0.0;
  bool has_previous = false;

  // The movements are squared lengths of the primal and dual change since the
  // last update. Returns the new weight, within [1e-4, 1e4] and at most a
  // factor 4 from `weight`. When weight is not positive and finite or a
  // movement is not above 1e-24 and finite, returns weight and changes nothing.
  double update(double weight, long double primal_movement, long double dual_movement);
};

}  // namespace movarek
