/*
 * Prepares a PDHG run: optional GPU bound tightening, presolve, and a starting point projected
 * from any warm start. It also handles early verdicts, step size, primal weight, engine choice
 * with a CPU fallback on GPU memory errors, and the resume of a checkpoint. A true return leaves R
 * final with no engine created; false leaves the state ready for run_pdhg's loop.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "movarek/advisor.hpp"
#include "movarek/gpu.hpp"
#include "movarek/solver.hpp"
#include "movarek/stop.hpp"
#include "solver/continuous_checkpoint.hpp"
#include "solver/advice_request.hpp"
#include "solver/norm_bounds.hpp"
#include "solver/pdhg_driver.hpp"
#include "model/excerpt.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double clamp(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

std::int64_t stored_entries(const Model& m) {
  return static_cast<std::int64_t>(m.A.values.size() + m.Q.values.size());
}

// The first column that occurs in no row and no quadratic term and improves
// the objective without limit, or -1.
std::int64_t isolated_improving_column(const Model& m) {
  const std::size_t n = m.c.size();
  std::vector<char> marked(n, 0);
  // A column with a matrix entry or a touch from a nonempty Q row may be held by a row or
  // curvature, so only unmarked columns qualify.
  for (std::int64_t col : m.A.col_idx) marked[col] = 1;
  if (!m.Q.values.empty()) {
    for (std::int64_t i = 0; i < m.Q.rows; ++i) {
      if (m.Q.row_ptr[i + 1] == m.Q.row_ptr[i]) continue;
      marked[i] = 1;
      for (std::int64_t k = m.Q.row_ptr[i]; k < m.Q.row_ptr[i + 1]; ++k) marked[m.Q.col_idx[k]] = 1;
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    if (marked[j] || m.d[j] != 0.0) continue;
    // Only an infinite bound on the improving side counts, for example cost -1 with upper +inf or
    // cost 2 with lower -inf.
    if ((m.c[j] < 0 && m.col_upper[j] == kInf) || (m.c[j] > 0 && m.col_lower[j] == -kInf))
      return static_cast<std::int64_t>(j);
  }
  return -1;
}

double initial_primal_weight(const Model& m) {
  long double sc = 0.0L, sb = 0.0L;
  for (double v : m.c) sc += static_cast<long double>(v) * v;
  for (std::size_t i = 0; i < m.row_lower.size(); ++i) {
    // Each row adds min(upper, max(lower, 0)), with a NaN lower read as 0: [2,5] gives 2,
    // [-3,+inf] gives 0 and [-inf,-1] gives -1.
    const double lower = std::isnan(m.row_lower[i]) ? 0.0 : std::max(m.row_lower[i], 0.0);
    const long double b = std::min(m.row_upper[i], lower);
    sb += b * b;
  }
  // The weight is the ratio of the two norms clamped to [1e-4, 1e4]; c=(3,4) with b=(10) gives
  // 0.5. A near-zero side gives 1.
  if (sc > 1e-24L && sb > 1e-24L)
    return clamp(static_cast<double>(std::sqrt(sc / sb)), 1e-4, 1e4);
  return 1.0;
}

}  // namespace

bool setup_pdhg(const Model& model, const Options& options, PdhgState& s) {
  Result& R = s.R;
  s.t0 = SolveClock::now();
  const bool has_q = !model.Q.values.empty();
  R.method = has_q ? "smooth-primal-dual" : (options.method == "auto" ? "pdhg" : options.method);
  R.reason = "Preprocessing/candidate verification; iterative backend not yet required";
  // The estimate charges 48 bytes per stored A and Q entry and 240 bytes per row and column, plus
  // two.
  R.estimated_gpu_bytes =
      static_cast<double>(stored_entries(model)) * 48.0 +
      static_cast<double>(model.row_lower.size() + model.c.size() + 2) * 240.0;
  // This default stands when the loop runs out of iterations without another verdict.
  R.status = "ITERATION_LIMIT";

  if (options.gpu_presolve) {
    std::vector<double> lower = model.col_lower, upper = model.col_upper;
    // When propagation answers false, its bounds are discarded and prove_gpu_bounds receives empty
    // vectors.
    if (!cuda_propagate_integer_bounds(model, lower, upper, 5)) {
      lower.clear();
      upper.clear();
    }
    s.bounds = prove_gpu_bounds(model, lower, upper, options);
    s.working = model;
    s.working->col_lower = s.bounds.col_lower;
    s.working->col_upper = s.bounds.col_upper;
    R.bounds_tightened = static_cast<std::int64_t>(s.bounds.proofs.size());
  }
  const Model& working = s.working ? *s.working : model;

  s.P = prepare(working, options);
  R.preprocess_seconds = seconds_since(s.t0);
  const Prepared& P = s.P;
  // A nonempty presolve status is a verdict; any ray it carries is measured on the caller's model.
  if (!P.status.empty()) {
    R.status = P.status;
    R.message = P.message;
    R.dual_ray = P.ray;
    if (!P.ray.empty()) R.verified_margin = Verifier(model).infeasibility_bound(P.ray);
    R.total_seconds = seconds_since(s.t0);
    return true;
  }
  const Model& pm = P.model;
  const std::size_t n = pm.c.size(), m = pm.row_lower.size();
  R.removed_columns = static_cast<std::int64_t>(model.c.size() - n);
  R.removed_rows = static_cast<std::int64_t>(model.row_lower.size() - m);

  std::vector<double> x0(n), y0(m);
  const bool tightened = options.gpu_presolve;
  for (std::size_t j = 0; j < n; ++j) {
    const std::int64_t o = P.column_map[j];
    // Warm-start values are indexed by original column, clipped to the proven bounds when
    // tightened, divided by the column scale and clipped to the prepared bounds.
    double v = options.warm_start_primal.empty() ? 0.0 : options.warm_start_primal[o];
    if (tightened) v = std::min(s.bounds.col_upper[o], std::max(s.bounds.col_lower[o], v));
    x0[j] = std::min(pm.col_upper[j], std::max(pm.col_lower[j], v / P.column_scale[j]));
  }
  for (std::size_t i = 0; i < m; ++i)
    y0[i] = options.warm_start_dual.empty()
                ? 0.0
                : options.warm_start_dual[P.row_map[i]] / (P.row_scale[i] * P.objective_scale);
  R.primal = P.restore_x(x0);
  R.dual = s.bounds.lift_dual(model, R.primal, P.restore_y(y0, model.row_lower.size()), true);
  R.accuracy = s.verifier.evaluate(R.primal, R.dual, true);

  if (R.accuracy.finite) {
    // An exactly feasible start plus an unmarked column with an unbounded improving side proves
    // unboundedness without iterating.
    if (R.accuracy.primal_absolute == 0.0) {
      const std::int64_t j = isolated_improving_column(pm);
      if (j >= 0) {
        R.status = "UNBOUNDED";
        R.message = "Feasible point and isolated improving recession direction: " +
                    excerpt(pm.variable_names[j]);
        R.total_seconds = seconds_since(s.t0);
        return true;
      }
    }
    if (R.accuracy.kkt_error <= options.tol) {
      R.status = "OPTIMAL";
      R.total_seconds = seconds_since(s.t0);
      return true;
    }
  }
  // A zero time limit ends here, with the start point as the answer.
  if (options.time_limit == 0.0) {
    R.status = "TIME_LIMIT";
    R.total_seconds = seconds_since(s.t0);
    return true;
  }

  double bound = row_column_norm_bound(pm.A);
  if (options.power_iterations > 0 && pm.Q.values.empty()) {
    const double estimate = power_norm(pm.A, options.power_iterations);
    R.operator_norm_estimate = estimate;
    // The power estimate is only reported unless steps are adaptive; then 1.05 times it replaces
    // the bound when smaller.
    if (options.adaptive && estimate > 0) bound = std::min(1.05 * estimate, bound);
  }
  // The loop passes step/weight and step*weight, so their product is 0.81/bound² for any weight.
  // For example, bound 3 gives step 0.3.
  s.step = bound > 0 ? 0.9 / bound : 1.0;
  s.weight = 1.0;
  const bool halpern = is_halpern_method(options);
  if ((options.adaptive || halpern) && options.primal_weight != "pid")
    s.weight = initial_primal_weight(pm);

  const Advice advice = advise_for_solve(pm, options);
  const bool gpu_road = gpu_request(options) || advice.device == "cuda";
  R.backend = gpu_road ? "cuda" : "cpu";
  R.device = gpu_road ? cuda_description() : "CPU";
  const auto setup_start = SolveClock::now();
  if (options.device == "auto")
    R.reason = gpu_road ? "CUDA available; sparse work exceeds threshold or explicit GPU feature "
                          "requested"
                        : advice.reason;
  else
    R.reason = "Explicit backend request";
  const double reflection = options.method == "r2hpdhg" ? 1.0 : 0.0;
  const bool halpern_restart =
      (options.method == "rhpdhg" || options.method == "r2hpdhg") && options.restart;
  bool fell_back = false;
  if (gpu_road) {
    try {
      s.engine = cuda_backend(pm, x0, y0, options.adaptive, halpern, reflection, halpern_restart,
                              options.cuda_graphs, options.gpu_indices, options.matrix_precision);
    } catch (const std::runtime_error& error) {
      const std::string text = error.what();
      const bool memory = text.find("Estimated GPU storage") != std::string::npos ||
                          text.find("out of memory") != std::string::npos;
      // Only a memory failure under device auto, without CUDA graphs and with fp64 matrices, falls
      // back to the CPU; any other GPU error is rethrown.
      if (!(memory && options.device == "auto" && !options.cuda_graphs &&
            options.matrix_precision == "fp64"))
        throw;
      R.backend = "cpu";
      R.device = "CPU";
      R.reason = "Automatic CPU fallback during GPU memory allocation: " + text;
      fell_back = true;
    }
  }
  if (!s.engine)
    s.engine = cpu_backend(pm, x0, y0, options.adaptive, halpern, reflection, halpern_restart);
  R.transfer_setup_seconds = seconds_since(setup_start);
  if (gpu_road && !fell_back) {
    // 32-bit indices are reported when rows and columns are below 2^31, entries number at most
    // 2^31 - 1, and gpu_indices is not 64.
    const std::int64_t limit = std::int64_t{1} << 31;
    const bool narrow = pm.A.rows < limit && pm.A.cols < limit &&
                        static_cast<std::int64_t>(pm.A.values.size()) <= limit - 1 &&
                        options.gpu_indices != "64";
    R.index_bits = narrow ? 32 : 64;
    R.cuda_graphs = options.cuda_graphs;
    R.matrix_precision = options.matrix_precision;
    s.monitoring = true;
  }

  // The engine holds its own copies of the prepared matrix and bounds; the
  // loop needs only the maps of the prepared record (and Q, which the engine
  // reads through the prepared model).
  s.P.model.A = Sparse();
  s.P.model.variable_names = std::vector<std::string>();
  s.P.model.row_names = std::vector<std::string>();

  s.restart_reference = R.accuracy.kkt_error;
  s.epoch_x = x0;
  s.epoch_y = y0;
  s.configuration = continuous_configuration(options, R.backend);
  // The resume comes last, after the engine, epoch point and configuration are in place.
  if (!options.resume.empty()) read_continuous_checkpoint(model, options, s);
  return false;
}

}  // namespace movarek
