#include <chrono>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "movarek/advisor.hpp"
#include "movarek/engines.hpp"
#include "movarek/solver.hpp"
#include "movarek/stop.hpp"
#include "engines/simplex.hpp"
#include "solver/advice_request.hpp"
#include "solver/halpern_guard.hpp"
#include "solver/node_relaxation.hpp"
#include "solver/pdhg_driver.hpp"
#include "formats/json_errors.hpp"

namespace movarek {

namespace {

bool advised_engine(const std::string& method) {
  return method == "simplex" || method == "dual-simplex" || method == "barrier";
}

bool recoverable(const std::string& status) {
  return status == "UNSUPPORTED" || status == "NUMERICAL_ERROR" || status == "UNKNOWN" ||
         status == "TIME_LIMIT" || status == "ITERATION_LIMIT";
}

// The method that resumes a checkpoint of another engine, or "" to let the
// advisor decide.
std::string method_for_checkpoint(const std::string& path) {
  const nlohmann::json document = read_json_file(path, "Cannot open solver checkpoint");
  const std::string schema = document.at("schema").get<std::string>();
  if (schema == "pelmorix-barrier-1") return "barrier";
  if (schema == "pelmorix-simplex-1") return "simplex";
  if (schema == "pelmorix-portfolio-1") return "concurrent";
  return "";
}

// The advised engine's answer, before any recovery; `run` is filled in.
Result first_answer(const Model& model, const Options& options, UncertifiedRay rays,
                    AdvisedRun& run) {
  run.start = SolveClock::now();
  const Advice advice = advise_for_solve(model, options);
  run.advice = advice.reason;

  Options child = options;
  child.method = advice.method;
  if (advice.method != "pdhg") child.device = advice.device;
  run.armed = advised_engine(advice.method);
  if (run.armed && std::isfinite(options.time_limit)) child.time_limit = 0.35 * options.time_limit;
  const bool simplex = child.method == "simplex" || child.method == "dual-simplex";
  Result r = simplex ? solve_simplex_with(model, child, rays) : solve_continuous(model, child);
  r.reason = "Advisor: " + advice.reason + "; " + r.reason;
  return r;
}

// The first answer R, or PDHG's recovery of it for the rest of the time.
Result recover(const Model& model, const Options& options, Result r, const AdvisedRun& run) {
  const auto t_auto = run.start;
  if (!recoverable(r.status) || !run.armed) return r;
  // A Ctrl-C that lands after the first engine gave up and before the
  // recovery starts ends the road: its answer is the interrupted one, not
  // the first engine's verdict that the recovery would have overturned.
  if (stop_requested(options)) {
    r.status = "INTERRUPTED";
    return r;
  }
  if (!(seconds_since(t_auto) < options.time_limit)) return r;

  Options recovery = options;
  recovery.method = "pdhg";
  recovery.time_limit = std::max(options.time_limit - seconds_since(t_auto), 0.0);
  const bool own_warm_start = r.accuracy.finite && r.primal.size() == model.c.size() &&
                              r.dual.size() == model.row_lower.size();
  if (own_warm_start) {
    recovery.warm_start_primal = r.primal;
    recovery.warm_start_dual = r.dual;
  }
  // The recovery is a second try, not the answer's only source: when it
  // fails with an error (PDHG's steps give out on an unbounded LP, for one),
  // the first run's answer stands, with the failure in its reason.
  Result r2;
  try {
    r2 = run_pdhg(model, recovery, !own_warm_start);
  } catch (const std::exception& error) {
    r.total_seconds = seconds_since(t_auto);
    r.reason = "Advisor: " + run.advice + "; recovery to PDHG failed: " + error.what() + "; " +
               r.reason;
    return r;
  }

  const bool keep_first = r2.status != "OPTIMAL" && r.accuracy.finite &&
                          r2.accuracy.kkt_error > r.accuracy.kkt_error &&
                          r2.status != "INFEASIBLE" && r2.status != "UNBOUNDED";
  Result out = keep_first ? r : r2;
  if (keep_first) out.status = r2.status;
  out.iterations = r.iterations + r2.iterations;
  out.preprocess_seconds = r.preprocess_seconds + r2.preprocess_seconds;
  out.iteration_seconds = r.iteration_seconds + r2.iteration_seconds;
  out.verification_seconds = r.verification_seconds + r2.verification_seconds;
  out.total_seconds = seconds_since(t_auto);
  out.reason = "Advisor: " + run.advice + "; recovery to PDHG; " + out.reason;
  return out;
}

Result solve_auto(const Model& model, const Options& options) {
  AdvisedRun run;
  Result r = first_answer(model, options, UncertifiedRay::dropped, run);
  return recover(model, options, std::move(r), run);
}

}  // namespace

Result solve_continuous(const Model& model, const Options& options) {
  refuse_unfit_halpern(model, options);
  const std::string& method = options.method;
  if (method == "auto") {
    if (!options.resume.empty()) {
      const std::string routed = method_for_checkpoint(options.resume);
      if (!routed.empty()) {
        Options copy = options;
        copy.method = routed;
        return solve_continuous(model, copy);
      }
    }
    return solve_auto(model, options);
  }
  if (method == "concurrent") return solve_portfolio(model, options);
  if (method == "barrier") return solve_barrier(model, options);
  if (method == "simplex" || method == "dual-simplex") return solve_simplex(model, options);
  return run_pdhg(model, options);
}

NodeRelaxation solve_node_relaxation(const Model& model, const Options& options) {
  NodeRelaxation answer;
  const std::string& method = options.method;
  if (method == "simplex" || method == "dual-simplex") {
    answer.result = solve_simplex_with(model, options, UncertifiedRay::kept);
    return answer;
  }
  if (method != "auto" || !options.resume.empty()) {
    answer.result = solve_continuous(model, options);
    return answer;
  }
  AdvisedRun run;
  answer.result = first_answer(model, options, UncertifiedRay::kept, run);
  const Result& r = answer.result;
  const bool candidate = r.status != "INFEASIBLE" && !r.dual_ray.empty();
  if (candidate && run.armed && recoverable(r.status)) {
    answer.held = std::move(run);
    return answer;
  }
  // Without a candidate ray the answer is solve_auto's.
  answer.result = recover(model, options, std::move(answer.result), run);
  return answer;
}

Result recover_node_relaxation(const Model& model, const Options& options,
                               NodeRelaxation answer) {
  if (!answer.held) return std::move(answer.result);
  // The search has tried the candidate ray; the recovery's answer carries
  // only what PDHG itself proves.
  Result first = std::move(answer.result);
  first.dual_ray.clear();
  first.verified_margin = 0.0;
  return recover(model, options, std::move(first), *answer.held);
}

}  // namespace movarek
