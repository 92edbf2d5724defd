// The predictor-corrector barrier driver behind solve_barrier, with the
// observation points its tests need.
#pragma once

#include <functional>

#include "engines/barrier_newton.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"

namespace movarek {

struct BarrierHooks {
  // Analyse K's pattern afresh before every factorisation instead of once
  // per solve (the answer is the same bit for bit; only slower).
  bool fresh_analysis = false;
  // Called with the iterate after every completed Newton step.
  std::function<void(const BarrierIterate&)> on_step;
  // Called just before each numeric factorisation, which then always runs
  // on its worker thread (a test makes the factorisation slow with it).
  std::function<void()> before_factorization;
};

// solve_barrier with the given hooks; solve_barrier(model, options) is
// run_barrier(model, options, {}).
Result run_barrier(const Model& model, const Options& options, const BarrierHooks& hooks);

}  // namespace movarek
