// solve_simplex: presolve, the driver on the presolved model, and the answer
// mapped back to the input model and verified there.
#include <algorithm>
#include <cmath>
#include <optional>

#include "engines/simplex.hpp"
#include "movarek/engines.hpp"
#include "movarek/presolve.hpp"
#include "movarek/stop.hpp"
#include "movarek/verify.hpp"
#include "solver/elapsed.hpp"
#include "verify/ray_violation.hpp"

namespace movarek {

Result solve_simplex(const Model& model, const Options& options) {
  return solve_simplex_with(model, options, UncertifiedRay::dropped);
}

Result solve_simplex_with(const Model& model, const Options& options, UncertifiedRay rays) {
  if (model.is_qp() || gpu_request(options)) return run_simplex(model, options, "", rays);
  const auto t0 = SolveClock::now();
  const Prepared prepared = prepare(model, options);
  const double presolve_seconds = seconds_since(t0);
  const std::size_t m = model.row_lower.size();
  std::optional<Verifier> verifier;
  const auto margin_of = [&](const std::vector<double>& ray) {
    if (!verifier) verifier.emplace(model);
    return verifier->infeasibility_bound(ray);
  };

  if (!prepared.status.empty()) {
    Result r;
    r.status = prepared.status;
    r.message = prepared.message;
    r.dual_ray = prepared.ray;
    if (!r.dual_ray.empty()) r.verified_margin = margin_of(r.dual_ray);
    r.method = "revised-primal-simplex";
    r.total_seconds = presolve_seconds;
    r.preprocess_seconds = presolve_seconds;
    return r;
  }

  Options copy = options;
  const double remaining = options.time_limit - presolve_seconds;
  copy.time_limit = remaining > 0.0 ? remaining : 0.0;
  Result r = run_simplex(prepared.model, copy, model.fingerprint(), rays);

  const Model& pm = prepared.model;
  r.removed_columns = static_cast<std::int64_t>(model.c.size()) - static_cast<std::int64_t>(pm.c.size());
  r.removed_rows = static_cast<std::int64_t>(m) - static_cast<std::int64_t>(pm.row_lower.size());
  r.preprocess_seconds += presolve_seconds;

  const auto t1 = SolveClock::now();
  if (r.primal.size() == pm.c.size() && r.dual.size() == pm.row_lower.size()) {
    r.primal = prepared.restore_x(r.primal);
    r.dual = prepared.restore_y(r.dual, m);
    if (!verifier) verifier.emplace(model);
    r.accuracy = verifier->evaluate(r.primal, r.dual, true);
    if (r.status == "OPTIMAL" && !(r.accuracy.finite && r.accuracy.kkt_error <= options.tol))
      r.status = "NUMERICAL_ERROR";
  }
  if (!r.dual_ray.empty()) {
    r.dual_ray = prepared.restore_y(r.dual_ray, m);
    r.verified_margin = margin_of(r.dual_ray);
    // Phase one gives up on a row sum short by 1e-8 in the scaled form; a
    // model that misses its rows by no more than tol is one whose answers
    // the solve accepts, so its ray is no verdict. A caller that keeps
    // uncertified rays gets it back all the same, under "UNKNOWN".
    if (!(proven_row_violation(model, r.dual_ray, r.verified_margin) > options.tol)) {
      r.status = "UNKNOWN";
      if (rays == UncertifiedRay::dropped) r.dual_ray.clear();
    }
  }
  r.verification_seconds += seconds_since(t1);
  r.total_seconds = seconds_since(t0);
  return r;
}

}  // namespace movarek
