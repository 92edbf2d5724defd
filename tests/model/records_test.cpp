// Defaults and copy semantics of the Options and Result records.
#include <cmath>
#include <limits>

#include "movarek/options.hpp"
#include "movarek/result.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Pins every default of Options. Changing any default in the record fails this test, so the list
// here must change with it.
TEST(OptionsRecord, Defaults) {
  const Options o;
  EXPECT_EQ(o.device, "auto");
  EXPECT_EQ(o.method, "pdhg");
  EXPECT_EQ(o.tol, 1e-6);
  EXPECT_EQ(o.time_limit, 60.0);
  EXPECT_EQ(o.mip_gap, 1e-4);
  EXPECT_EQ(o.integer_tol, 1e-6);
  EXPECT_EQ(o.iteration_limit, 100000);
  EXPECT_EQ(o.node_limit, 10000);
  EXPECT_EQ(o.check_every, 100);
  EXPECT_EQ(o.scaling_passes, 5);
  EXPECT_EQ(o.threads, 1);
  // The flags are joined into a single expression, so a failure does not say which flag changed.
  EXPECT_TRUE(o.presolve && o.restart && o.adaptive);
  EXPECT_FALSE(o.verbose || o.polishing || o.cuts || o.cuda_graphs || o.gpu_monitor ||
               o.batch_strong_branching || o.gpu_presolve);
  EXPECT_EQ(o.power_iterations, 0);
  EXPECT_EQ(o.checkpoint_nodes, 100);
  EXPECT_TRUE(o.checkpoint_out.empty() && o.resume.empty());
  EXPECT_TRUE(o.warm_start_primal.empty() && o.warm_start_dual.empty() &&
              o.warm_start_basis.empty() && o.warm_start_basis_fingerprint.empty());
  EXPECT_EQ(o.cancel_token, nullptr);
  EXPECT_EQ(o.scaling, "ruiz");
  EXPECT_EQ(o.branching, "fractional");
  EXPECT_EQ(o.primal_weight, "displacement");
  EXPECT_EQ(o.gpu_indices, "auto");
  EXPECT_EQ(o.matrix_precision, "fp64");
  EXPECT_EQ(o.primal_heuristic, "repair");
  EXPECT_EQ(o.node_selection, "best-bound");
}

// Copying Options copies the cancel_token pointer, not the atomic behind it. Both records then
// share one flag, so a store through either copy is seen through the other.
TEST(OptionsRecord, CopiesShareTheCancelToken) {
  Options original;
  const Options without = original;
  EXPECT_EQ(without.cancel_token, nullptr);

  original.cancel_token = std::make_shared<std::atomic<bool>>(false);
  Options copy = original;
  copy.cancel_token->store(true);
  EXPECT_TRUE(original.cancel_token->load());
  original.cancel_token->store(false);
  EXPECT_FALSE(copy.cancel_token->load());

  Options assigned;
  // Assignment shares the token as well, while warm_start_primal is copied as its own vector:
  // later edits to copy do not reach assigned.
  assigned = copy;
  copy.warm_start_primal = {1.0};
  EXPECT_TRUE(assigned.warm_start_primal.empty());
  EXPECT_EQ(assigned.cancel_token, original.cancel_token);
}

// An untouched Result has best_bound -inf, relative_gap +inf, every accuracy measure +inf and
// finite false. A result nothing has filled in therefore reports no accuracy.
TEST(ResultRecord, Defaults) {
  const Result r;
  EXPECT_EQ(r.status, "UNKNOWN");
  EXPECT_EQ(r.backend, "cpu");
  EXPECT_EQ(r.device, "CPU");
  EXPECT_EQ(r.matrix_precision, "fp64");
  EXPECT_TRUE(r.message.empty() && r.method.empty() && r.relaxation_method.empty() &&
              r.reason.empty() && r.basis_fingerprint.empty());
  EXPECT_TRUE(r.primal.empty() && r.dual.empty() && r.dual_ray.empty() && r.basis.empty());
  EXPECT_EQ(r.best_bound, -kInf);
  EXPECT_EQ(r.relative_gap, kInf);
  EXPECT_EQ(r.verified_margin, 0.0);
  // A sum of zero proves that each field is zero only while none can be negative. A failure
  // reports the sum, not which field was off.
  EXPECT_EQ(r.total_seconds + r.preprocess_seconds + r.transfer_setup_seconds +
                r.iteration_seconds + r.verification_seconds + r.operator_norm_estimate +
                r.estimated_gpu_bytes,
            0.0);
  // The integer counters are checked the same way, one sum for all of them.
  EXPECT_EQ(r.iterations + r.restarts + r.rejected_steps + r.nodes + r.nodes_remaining +
                r.removed_columns + r.removed_rows + r.bounds_tightened +
                r.strong_branch_probes + r.weight_updates + r.polishing_iterations +
                r.polishing_attempts + r.cuts_added + r.cut_rounds + r.local_cuts_added +
                r.conflicts_learned + r.conflicts_pruned + r.local_branching_calls +
                r.bound_conflicts_learned + r.bound_conflicts_pruned + r.monitor_checks +
                r.host_candidate_checks + r.skipped_candidate_checks + r.pump_rounds +
                r.rins_calls + r.heuristic_nodes,
            0);
  EXPECT_EQ(r.index_bits, 0);
  EXPECT_FALSE(r.cuda_graphs);

  // Each accuracy measure defaults to +inf, except dual_bound, which defaults to -inf, the side
  // that means no bound has been found.
  const Accuracy& a = r.accuracy;
  for (double v : {a.objective, a.primal_residual, a.dual_residual, a.relative_gap, a.kkt_error,
                   a.integrality, a.primal_absolute, a.dual_absolute, a.complementarity})
    EXPECT_EQ(v, kInf);
  EXPECT_EQ(a.dual_bound, -kInf);
  EXPECT_FALSE(a.finite);
}

TEST(ResultRecord, MoveEmptiesTheSourceAndCopyIsDeep) {
  Result source;
  source.status = "OPTIMAL";
  source.message = "done";
  source.primal = {1, 2};
  source.basis = {3};
  source.iterations = 7;
  // The copy owns its primal vector, so writing copy.primal[0] leaves source.primal at 1.
  Result copy = source;
  copy.primal[0] = 5;
  EXPECT_EQ(source.primal[0], 1);

  Result moved(std::move(source));
  EXPECT_EQ(moved.status, "OPTIMAL");
  EXPECT_EQ(moved.primal, (std::vector<double>{1, 2}));
  EXPECT_EQ(moved.iterations, 7);
  EXPECT_TRUE(source.status.empty());   // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(source.message.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(source.primal.empty());   // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(source.basis.empty());    // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace movarek
