#include "engines/barrier.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "movarek/engines.hpp"
#include "movarek/formats.hpp"
#include "movarek/stop.hpp"
#include "movarek/verify.hpp"
#include "engines/barrier_models.hpp"
#include "solver/checkpoint_documents.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

namespace fs = std::filesystem;
using testing::kInf;
using testing::ModelBuilder;
using testing::barrier_options;
using testing::worked_lp;

// min x0^2 + x1^2 subject to x0 + x1 = 1, free columns: no inequality rows.
Model equality_qp() {
  ModelBuilder b;
  b.column(0, -kInf, kInf, 2);
  b.column(0, -kInf, kInf, 2);
  b.row({{0, 1}, {1, 1}}, 1, 1);
  return b.build();
}

bool same_bits(const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
  return a.size() == b.size() &&
         (a.size() == 0 || std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0);
}

TEST(Barrier, SolvesTheWorkedLp) {
  const Result r = solve_barrier(worked_lp(), barrier_options());
  ASSERT_EQ(r.status, "OPTIMAL") << r.message;
  EXPECT_EQ(r.method, "predictor-corrector-barrier");
  EXPECT_EQ(r.reason, "CPU sparse Newton factorization");
  EXPECT_EQ(r.backend, "cpu");
  EXPECT_EQ(r.device, "CPU");
  EXPECT_EQ(r.message, "");
  EXPECT_NEAR(r.accuracy.objective, -2.8, 1e-5);
  EXPECT_NEAR(r.primal[0], 1.6, 1e-5);
  EXPECT_NEAR(r.primal[1], 1.2, 1e-5);
  EXPECT_LE(r.accuracy.kkt_error, 1e-6);
  EXPECT_GT(r.iterations, 0);
  EXPECT_GT(r.total_seconds, 0.0);
  EXPECT_GE(r.total_seconds, r.preprocess_seconds);
  EXPECT_TRUE(r.dual_ray.empty());
}

TEST(Barrier, SolvesSmallQpsWithKnownOptima) {
  struct Case {
    const char* label;
    Model model;
    std::vector<double> x;
    double objective;
  };
  std::vector<Case> cases;
  {  // (x - 1)^2 + (y - 2)^2 with x + y <= 2: the projection (0.5, 1.5).
    ModelBuilder b;
    b.column(-2, -kInf, kInf, 2);
    b.column(-4, -kInf, kInf, 2);
    b.row({{0, 1}, {1, 1}}, -kInf, 2);
    b.model.offset = 5;
    cases.push_back({"projection", b.build(), {0.5, 1.5}, 0.5});
  }
  cases.push_back({"equality, free columns", equality_qp(), {0.5, 0.5}, 0.5});
  {  // 1/2 x'[2 -1; -1 2]x - x - y with x <= 0.5: y = 0.75, -0.8125.
    ModelBuilder b;
    b.column(-1, -kInf, 0.5);
    b.column(-1, -kInf, kInf);
    b.quad(0, 0, 2);
    b.quad(1, 1, 2);
    b.quad(0, 1, -1);
    cases.push_back({"coupled Q, bounded column", b.build(), {0.5, 0.75}, -0.8125});
  }
  {  // x^2 + x + y with 1 <= x + y <= 2, y <= 0.5, x, y >= 0: x = 0.5, y = 0.5.
    ModelBuilder b;
    b.column(1, 0, kInf, 2);
    b.column(1, 0, 0.5);
    b.row({{0, 1}, {1, 1}}, 1, 2);
    cases.push_back({"ranged row", b.build(), {0.5, 0.5}, 1.25});
  }
  {  // Maximise -x^2 + 4x with x in [0, 1]: x = 1, objective 3 (stored -3).
    ModelBuilder b;
    b.column(-4, 0, 1, 2);
    b.row({{0, 1}}, -kInf, 10);
    b.model.sense = -1;
    cases.push_back({"maximisation", b.build(), {1.0}, -3});
  }
  for (const Case& c : cases) {
    const Result r = solve_barrier(c.model, barrier_options());
    ASSERT_EQ(r.status, "OPTIMAL") << c.label << ": " << r.message;
    for (std::size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(r.primal[j], c.x[j], 1e-5) << c.label;
    EXPECT_NEAR(r.accuracy.objective, c.objective, 1e-5) << c.label;
  }
}

TEST(Barrier, WithoutInequalitiesFullStepsAndMuZero) {
  Options o = barrier_options();
  o.verbose = true;
  std::vector<Eigen::VectorXd> steps;
  BarrierHooks hooks;
  hooks.on_step = [&](const BarrierIterate& it) { steps.push_back(it.x); };
  ::testing::internal::CaptureStderr();
  const Result r = run_barrier(equality_qp(), o, hooks);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.status, "OPTIMAL");
  // The full Newton step lands on the optimum at once.
  EXPECT_EQ(r.iterations, 1);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_NEAR(steps[0][0], 0.5, 1e-11);
  EXPECT_EQ(err, "barrier_iter=1 mu=0\n");
}

TEST(Barrier, IterationLimitZeroChecksTheStartOnly) {
  Options o = barrier_options();
  o.iteration_limit = 0;
  const Result r = solve_barrier(worked_lp(), o);
  EXPECT_EQ(r.status, "ITERATION_LIMIT");
  EXPECT_EQ(r.iterations, 0);
  // The start (0, 0) is the candidate kept: primal feasible, not optimal.
  ASSERT_EQ(r.primal.size(), 2u);
  EXPECT_EQ(r.primal[0], 0.0);
  EXPECT_TRUE(r.accuracy.finite);

  // A start that already verifies ends "OPTIMAL" without a step: the
  // midpoint of [0, 2] minimises (x - 1)^2.
  ModelBuilder b;
  b.column(-2, 0, 2, 2);
  b.row({{0, 1}}, -kInf, 5);
  b.model.offset = 1;
  const Result at_start = solve_barrier(b.build(), o);
  EXPECT_EQ(at_start.status, "OPTIMAL");
  EXPECT_EQ(at_start.iterations, 0);
}

TEST(Barrier, StopsBeforeIterationsArePresolveVerdicts) {
  Options o = barrier_options();
  o.time_limit = 0;
  Result r = solve_barrier(worked_lp(), o);
  EXPECT_EQ(r.status, "TIME_LIMIT");
  EXPECT_EQ(r.message, "Stopped during presolve/scaling before iteration work");
  EXPECT_EQ(r.iterations, 0);
  EXPECT_EQ(r.total_seconds, 0.0);
  EXPECT_TRUE(r.primal.empty());

  o = barrier_options();
  o.cancel_token = std::make_shared<std::atomic<bool>>(true);
  r = solve_barrier(worked_lp(), o);
  EXPECT_EQ(r.status, "INTERRUPTED");
  EXPECT_EQ(r.message, "Stopped during presolve/scaling before iteration work");

  // Identical rows with disjoint bounds over boxed columns: presolve's ray,
  // verified.
  ModelBuilder b;
  b.column(1, 0, 10);
  b.column(1, 0, 10);
  b.row({{0, 1}, {1, 1}}, 3, kInf);
  b.row({{0, 1}, {1, 1}}, -kInf, 1);
  r = solve_barrier(b.build(), barrier_options());
  EXPECT_EQ(r.status, "INFEASIBLE");
  EXPECT_EQ(r.dual_ray.size(), 2u);
  EXPECT_GT(r.verified_margin, 0.0);
  EXPECT_EQ(r.iterations, 0);
  EXPECT_EQ(r.total_seconds, 0.0);
}

TEST(Barrier, InfeasibleModelsNeverEndInfeasibleFromTheBarrier) {
  // x + y >= 3 and x + 2y <= 1 with x, y >= 0: presolve proves nothing.
  ModelBuilder b;
  b.column(1, 0, kInf);
  b.column(1, 0, kInf);
  b.row({{0, 1}, {1, 1}}, 3, kInf);
  b.row({{0, 1}, {1, 2}}, -kInf, 1);
  Options o = barrier_options();
  o.iteration_limit = 60;
  const Result r = solve_barrier(b.build(), o);
  EXPECT_TRUE(r.status == "ITERATION_LIMIT" || r.status == "NUMERICAL_ERROR") << r.status;
  EXPECT_TRUE(r.dual_ray.empty());
  EXPECT_NE(r.status, "UNKNOWN");
}

TEST(Barrier, StopOrderCandidateBeforeInterruptAndTime) {
  const auto token = std::make_shared<std::atomic<bool>>(false);
  BarrierHooks hooks;
  hooks.on_step = [&](const BarrierIterate&) { token->store(true); };

  // After one step the equality QP verifies: "OPTIMAL" although a stop came.
  Options o = barrier_options();
  o.cancel_token = token;
  Result r = run_barrier(equality_qp(), o, hooks);
  EXPECT_EQ(r.status, "OPTIMAL");
  EXPECT_EQ(r.iterations, 1);

  // The worked LP does not verify after one step: "INTERRUPTED", with the
  // checkpoint of the stopping iteration written before the stop.
  const fs::path dir = testing::fresh_temp_dir("barrier-stop");
  token->store(false);
  o.checkpoint_out = (dir / "ck.json").string();
  o.checkpoint_nodes = 1;
  r = run_barrier(worked_lp(), o, hooks);
  EXPECT_EQ(r.status, "INTERRUPTED");
  EXPECT_EQ(r.iterations, 1);
  EXPECT_EQ(testing::file_json(dir / "ck.json")["iterations"], 1);

  // The same with the library-wide flag.
  interrupted.store(0);
  hooks.on_step = [](const BarrierIterate&) { interrupted.store(1); };
  o.cancel_token = nullptr;
  r = run_barrier(worked_lp(), o, hooks);
  interrupted.store(0);
  EXPECT_EQ(r.status, "INTERRUPTED");
  EXPECT_EQ(r.iterations, 1);

  // A time limit that comes due during a step is seen at the next top. The
  // limit leaves the set-up ample time even on a loaded machine.
  o.time_limit = 0.5;
  hooks.on_step = [](const BarrierIterate&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  };
  r = run_barrier(worked_lp(), o, hooks);
  EXPECT_EQ(r.status, "TIME_LIMIT");
  EXPECT_EQ(r.iterations, 1);
  EXPECT_GE(r.total_seconds, 0.5);
  EXPECT_NEAR(r.iteration_seconds, r.total_seconds - r.preprocess_seconds, 1e-12);
  fs::remove_all(dir);
}

TEST(Barrier, WarmStartOnlyMovesColumnsWithAnInfiniteBound) {
  ModelBuilder b;
  b.column(1, 0, 10);
  b.column(1, 0, kInf);
  b.column(1, 0, kInf);
  b.row({{0, 1}, {1, 1}, {2, 1}}, 1, kInf);
  const Model model = b.build();
  Options o = barrier_options();
  o.iteration_limit = 0;
  o.warm_start_primal = {7, -3, 2};
  const Result r = solve_barrier(model, o);
  ASSERT_EQ(r.primal.size(), 3u);
  EXPECT_NEAR(r.primal[0], 5.0, 1e-12);
  EXPECT_EQ(r.primal[1], 0.0);
  EXPECT_NEAR(r.primal[2], 2.0, 1e-12);

  o.warm_start_primal = {1, 2};
  EXPECT_THROW(solve_barrier(model, o), std::out_of_range);
}

TEST(Barrier, DeviceAndColumnKinds) {
  Options o = barrier_options();
  o.device = "cuda";
  Result r = solve_barrier(worked_lp(), o);
  EXPECT_EQ(r.status, "UNSUPPORTED");
  EXPECT_EQ(r.message, "CUDA device unavailable");
  EXPECT_EQ(r.preprocess_seconds, 0.0);

  // Integer columns are solved as continuous: the relaxation's optimum.
  ModelBuilder b;
  b.column(-1, 0, kInf, 0, VarType::integer);
  b.row({{0, 2}}, -kInf, 3);
  o.device = "auto";
  r = solve_barrier(b.build(), o);
  ASSERT_EQ(r.status, "OPTIMAL");
  EXPECT_NEAR(r.primal[0], 1.5, 1e-6);
}

TEST(Barrier, GuardsEndUnsupportedAfterPresolve) {
  // `pairs` rows x_2i + x_2i+1 <= 1 over `cols` columns (one more column in
  // the last row when cols is odd).
  const auto pairs = [](std::int64_t cols) {
    ModelBuilder b;
    for (std::int64_t j = 0; j < cols; ++j) b.column(-1, 0, kInf);
    for (std::int64_t j = 0; j + 1 < cols; j += 2) {
      if (j + 3 == cols)
        b.row({{j, 1}, {j + 1, 1}, {j + 2, 1}}, -kInf, 1);
      else
        b.row({{j, 1}, {j + 1, 1}}, -kInf, 1);
    }
    return b.build();
  };
  Options o = barrier_options();
  o.iteration_limit = 0;
  Result r = solve_barrier(pairs(16384), o);
  EXPECT_EQ(r.status, "ITERATION_LIMIT") << r.message;
  r = solve_barrier(pairs(16385), o);
  EXPECT_EQ(r.status, "UNSUPPORTED");
  EXPECT_EQ(r.message, "Barrier prototype dimension guard (16384)");
  EXPECT_GT(r.preprocess_seconds, 0.0);

  ModelBuilder wide;
  std::vector<std::pair<std::int64_t, double>> terms;
  for (std::int64_t j = 0; j < 3163; ++j) terms.emplace_back(wide.column(-1, 0, kInf), 1.0);
  wide.row(terms, -kInf, 1);
  r = solve_barrier(wide.build(), o);
  EXPECT_EQ(r.status, "UNSUPPORTED");
  EXPECT_EQ(r.message, "Barrier estimated Newton fill exceeds prototype guard");
}

TEST(Barrier, FailedFinalCheckpointWriteRaises) {
  const fs::path dir = testing::fresh_temp_dir("barrier-write");
  Options o = barrier_options();
  o.checkpoint_out = dir.string();  // a directory cannot be written
  testing::expect_error([&] { solve_barrier(worked_lp(), o); }, "Cannot write solver checkpoint");
  fs::remove_all(dir);
}

TEST(Barrier, StopsWhileAFactorisationRuns) {
  struct Case {
    const char* label;
    double time_limit;
    bool token;  // the hook sets the stop token
    bool flag;   // the hook raises the interrupt flag (Ctrl-C)
    const char* status;
  };
  const Case cases[] = {
      {"time limit", 0.2, false, false, "TIME_LIMIT"},
      {"stop token", 60, true, false, "INTERRUPTED"},
      {"Ctrl-C", 60, false, true, "INTERRUPTED"},
  };
  for (const Case& c : cases) {
    const testing::Gate gate;  // a factorisation that would take a minute
    Options o = barrier_options();
    o.time_limit = c.time_limit;
    o.cancel_token = std::make_shared<std::atomic<bool>>(false);
    BarrierHooks hooks;
    hooks.before_factorization = [c, token = o.cancel_token, hold = gate.hold()] {
      if (c.token) token->store(true);
      if (c.flag) interrupted.store(1);
      hold();
    };
    const auto begin = std::chrono::steady_clock::now();
    const Result r = run_barrier(worked_lp(), o, hooks);
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - begin;
    interrupted.store(0);
    EXPECT_EQ(r.status, c.status) << c.label;
    EXPECT_EQ(r.iterations, 0) << c.label;
    EXPECT_LT(waited.count(), 10.0) << c.label;
    // The best iterate so far, the start, is the answer.
    EXPECT_EQ(r.primal, (std::vector<double>{0.0, 0.0})) << c.label;
    EXPECT_TRUE(r.accuracy.finite) << c.label;
  }
}

TEST(Barrier, StoppedFactorisationsLeaveOneWorkerBehindAtMost) {
  ASSERT_TRUE(testing::factor_slot_frees());
  auto started = std::make_shared<std::atomic<int>>(0);
  {
    const testing::Gate gate;  // each factorisation would take a minute
    BarrierHooks hooks;
    hooks.before_factorization = [started, hold = gate.hold()] {
      ++*started;
      hold();
    };
    Options o = barrier_options();
    o.time_limit = 0.2;
    for (int k = 0; k < 4; ++k) {
      // The first leaves its factorisation behind; the others wait for it
      // until their own time is up, and start none.
      const Result r = run_barrier(worked_lp(), o, hooks);
      EXPECT_EQ(r.status, "TIME_LIMIT") << k;
      EXPECT_EQ(r.message, k == 0 ? ""
                                  : "Stopped while waiting for another barrier Newton "
                                    "factorization to finish")
          << k;
      EXPECT_EQ(started->load(), 1) << k;
      EXPECT_TRUE(factor_slot_taken()) << k;
    }
  }
  // Once it ends, the worker left behind frees the slot, and the next solve
  // factorises on the worker again.
  EXPECT_TRUE(testing::factor_slot_frees());
  BarrierHooks hooks;
  hooks.before_factorization = [started] { ++*started; };
  const Result r = run_barrier(worked_lp(), barrier_options(), hooks);
  EXPECT_EQ(r.status, "OPTIMAL");
  EXPECT_GT(started->load(), 1);
  EXPECT_FALSE(factor_slot_taken());
}

// A solve whose Newton matrix has order 910 or more but a small
// factorisation is not held up by another solve's factorisation, stopped
// and left running.
TEST(Barrier, ASmallFactorisationDoesNotWaitForAStoppedLargeOne) {
  ASSERT_TRUE(testing::factor_slot_frees());
  const testing::Gate gate;  // a factorisation that would take a minute
  BarrierHooks hooks;
  hooks.before_factorization = gate.hold();
  Options stopped = barrier_options();
  stopped.time_limit = 0.2;
  EXPECT_EQ(run_barrier(worked_lp(), stopped, hooks).status, "TIME_LIMIT");
  ASSERT_TRUE(factor_slot_taken());

  Options o = barrier_options();
  o.time_limit = 20;
  const Result r = solve_barrier(testing::chain_lp(1200), o);
  EXPECT_EQ(r.status, "OPTIMAL");
  EXPECT_EQ(r.message, "");
  EXPECT_TRUE(factor_slot_taken());
}

TEST(Barrier, AFactorisationThatMayNotFitEndsOutOfMemory) {
  // The factorisation takes well over 100 MiB, several times what is left.
  const Model model = testing::random_fill_lp(6000, 1.0);
  const std::string outcome = testing::describe_with_memory_limit(32 << 20, [&] {
    const Result r = solve_barrier(model, barrier_options());
    return r.status + ": " + r.message;
  });
  EXPECT_EQ(outcome.rfind("NUMERICAL_ERROR: Out of memory in barrier Newton factorization: ", 0),
            0u)
      << outcome;
}

// Every iterate of a solve, with the pattern analysed once or afresh before
// every factorisation.
std::vector<BarrierIterate> iterates(const Model& model, bool fresh) {
  std::vector<BarrierIterate> out;
  BarrierHooks hooks;
  hooks.fresh_analysis = fresh;
  hooks.on_step = [&](const BarrierIterate& it) { out.push_back(it); };
  Options o = barrier_options();
  o.iteration_limit = 60;
  run_barrier(model, o, hooks);
  return out;
}

TEST(Barrier, OnePatternAnalysisGivesBitIdenticalIterates) {
  std::vector<Model> models = {worked_lp(), equality_qp(), testing::six_column_lp()};
  if (!testing::data_dir().empty())
    for (const char* file : {"netlib/afiro.mps", "netlib/sc50a.mps", "maros/hs118.qps",
                             "maros/qafiro.qps", "maros/dualc1.qps"})
      models.push_back(read_model((testing::data_dir() / file).string()));
  for (const Model& model : models) {
    const auto once = iterates(model, false);
    const auto fresh = iterates(model, true);
    ASSERT_EQ(once.size(), fresh.size()) << model.name;
    EXPECT_GT(once.size(), 0u) << model.name;
    for (std::size_t k = 0; k < once.size(); ++k) {
      EXPECT_TRUE(same_bits(once[k].x, fresh[k].x)) << model.name << " iterate " << k;
      EXPECT_TRUE(same_bits(once[k].y, fresh[k].y)) << model.name << " iterate " << k;
      EXPECT_TRUE(same_bits(once[k].z, fresh[k].z)) << model.name << " iterate " << k;
      EXPECT_TRUE(same_bits(once[k].s, fresh[k].s)) << model.name << " iterate " << k;
    }
  }
}

}  // namespace
}  // namespace movarek
