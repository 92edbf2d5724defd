/*
 * Tests the concurrent portfolio: which engines run and how threads are split among them, which
 * options each child receives, how answers are ranked and verified, how stops, launch failures and
 * exceptions end every engine, and how portfolio checkpoints name, write and resume child files.
 * Most tests call run_portfolio with a launcher supplied by the test. A scripted launcher answers
 * at once with a fixed Result per method, and waiting_engine polls its stop token. The other tests
 * launch real engines through run_portfolio_engine or run_barrier, using a gate or a memory limit
 * to force the order of events.
 */
#include "solver/portfolio.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "movarek/solver.hpp"
#include "movarek/stop.hpp"
#include "movarek/verify.hpp"
#include "engines/barrier.hpp"
#include "engines/barrier_models.hpp"
#include "formats/file_writer.hpp"
#include "solver/checkpoint_documents.hpp"
#include "solver/model_builder.hpp"

namespace movarek {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::expect_error;
using testing::kInf;

// Every portfolio message starts with the thread count, then this text, then the kept engine's own
// message.
constexpr const char* kLabel =
    " portfolio engines within requested CPU thread budget; sibling cancellation uses local "
    "tokens. ";

// min x0 + 2 x1 subject to x0 + x1 >= 1 and x0 - x1 <= 0.5, with both columns nonnegative.
Model small_lp() {
  testing::ModelBuilder b;
  b.column(1, 0, kInf);
  b.column(2, 0, kInf);
  b.row({{0, 1}, {1, 1}}, 1, kInf);
  b.row({{0, 1}, {1, -1}}, -kInf, 0.5);
  return b.build();
}

Model small_qp() {
  testing::ModelBuilder b;
  b.column(-1, 0, kInf, 1.0);
  b.column(-1, 0, kInf, 1.0);
  b.row({{0, 1}, {1, 1}}, -kInf, 1);
  return b.build();
}

// Builds a scripted engine result. accuracy.finite follows the KKT error, so kInf or NaN marks an
// answer with no measured accuracy.
Result answer(const char* status, std::vector<double> x, std::vector<double> y, double kkt,
              const char* message = "") {
  Result r;
  r.status = status;
  r.primal = std::move(x);
  r.dual = std::move(y);
  r.accuracy.kkt_error = kkt;
  r.accuracy.finite = std::isfinite(kkt);
  r.message = message;
  return r;
}

// Engines that answer at once with the result scripted for their method;
// the options they were started with are recorded.
PortfolioLauncher scripted(std::map<std::string, Result> answers,
                           std::vector<Options>* started = nullptr) {
  // The future is ready at once, so the portfolio gets these answers without waiting. answers.at
  // throws std::out_of_range for a method that has no script.
  return [answers, started](const Model&, const Options& o) {
    if (started) started->push_back(o);
    std::promise<Result> promise;
    promise.set_value(answers.at(o.method));
    return promise.get_future();
  };
}

// Scripted engines that first write their child checkpoint ("{}"), as a
// checkpointing engine does, when they are given one.
PortfolioLauncher scripted_writing(std::map<std::string, Result> answers,
                                   std::vector<Options>* started = nullptr) {
  const PortfolioLauncher answer = scripted(std::move(answers), started);
  return [answer](const Model& model, const Options& o) {
    // The child file is written before the answer, so it exists by the time the engine returns.
    if (!o.checkpoint_out.empty()) write_text_file(o.checkpoint_out, "{}");
    return answer(model, o);
  };
}

// An engine on a thread of its own that runs until its stop token is set
// (at most ten seconds) and then reports "INTERRUPTED".
struct Watch {
  // running counts engines that were launched and have not yet returned; stopped counts those that
  // saw their token set.
  std::atomic<int> running{0};
  std::atomic<int> stopped{0};
};
// running is raised on the launching thread before the task starts, so a zero after run_portfolio
// returns means every task has finished. The token is dereferenced without a null check, so every
// child must be given one. If ten seconds pass with no stop, the engine reports TIME_LIMIT.
std::future<Result> waiting_engine(const Options& o, Watch& watch) {
  watch.running += 1;
  return std::async(std::launch::async, [o, &watch] {
    Result r = answer("TIME_LIMIT", {}, {}, kInf);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (o.cancel_token->load()) {
        r.status = "INTERRUPTED";
        watch.stopped += 1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    watch.running -= 1;
    return r;
  });
}

// For an LP, zero or one thread gives PDHG alone, two threads add barrier and five add simplex. A
// QP never gets simplex. Threads are split evenly, with the remainder going to the earliest
// engines: 5 over three engines is 1 each with 2 left over, giving 2, 2, 1; over two engines it
// gives 3 and 2.
TEST(Portfolio, EngineListAndThreadSplit) {
  struct Case {
    bool qp;
    std::int32_t threads;
    std::vector<std::string> engines;
    std::vector<std::int32_t> shares;
  };
  const Case cases[] = {
      {false, 1, {"pdhg"}, {1}},
      {false, 0, {"pdhg"}, {1}},
      {false, 2, {"pdhg", "barrier"}, {1, 1}},
      {false, 5, {"pdhg", "barrier", "simplex"}, {2, 2, 1}},
      {true, 5, {"pdhg", "barrier"}, {3, 2}},
      {true, 16, {"pdhg", "barrier"}, {8, 8}},
  };
  for (const Case& c : cases) {
    const auto engines = portfolio_engines(c.qp ? small_qp() : small_lp(), c.threads);
    EXPECT_EQ(engines, c.engines) << c.threads;
    for (std::size_t i = 0; i < engines.size(); ++i)
      EXPECT_EQ(portfolio_engine_threads(c.threads, engines.size(), i), c.shares[i]) << c.threads;
  }
}

// The reported KKT error must match an independent verify of the returned point, and the reason
// must start by naming the chosen method.
TEST(Portfolio, TheFirstVerifiedEngineAnswerWins) {
  const Model model = small_lp();
  for (std::int32_t threads : {1, 3}) {
    Options o;
    o.threads = threads;
    o.method = "concurrent";
    const Result r = solve_continuous(model, o);
    EXPECT_EQ(r.status, "OPTIMAL");
    // PDHG alone with one thread; with three any of the engines may verify first.
    if (threads == 1) {
      EXPECT_EQ(r.method, "pdhg");
      EXPECT_EQ(r.message, std::to_string(threads) + kLabel);
    } else {
      EXPECT_TRUE(r.method == "pdhg" || r.method == "revised-primal-simplex" ||
                  r.method == "predictor-corrector-barrier")
          << r.method;
      EXPECT_EQ(r.message.rfind(std::to_string(threads) + kLabel, 0), 0u) << r.message;
    }
    EXPECT_EQ(r.reason.rfind("Concurrent portfolio selected " + r.method + "; ", 0), 0u) << r.reason;
    const Accuracy own = verify(model, r.primal, r.dual);
    EXPECT_EQ(r.accuracy.kkt_error, own.kkt_error);
    EXPECT_GT(r.total_seconds, 0.0);
  }
}

// Only the PDHG child keeps the caller's device, CUDA graphs and matrix precision. The others get
// cpu, no graphs and fp64. All children share one token, which is separate from the caller's.
TEST(Portfolio, ChildOptions) {
  Options o;
  o.threads = 5;
  o.device = "auto";
  o.cuda_graphs = true;
  o.matrix_precision = "mixed";
  o.tol = 1e-5;
  o.cancel_token = std::make_shared<std::atomic<bool>>(false);
  std::vector<Options> started;
  const Result unsupported = answer("UNSUPPORTED", {}, {}, kInf);
  run_portfolio(small_lp(), o,
                scripted({{"pdhg", unsupported}, {"barrier", unsupported},
                          {"simplex", unsupported}},
                         &started));
  ASSERT_EQ(started.size(), 3u);
  const std::int32_t shares[] = {2, 2, 1};
  for (std::size_t i = 0; i < 3; ++i) {
    const Options& child = started[i];
    const bool pdhg = i == 0;
    EXPECT_EQ(child.threads, shares[i]);
    EXPECT_EQ(child.device, pdhg ? "auto" : "cpu");
    EXPECT_EQ(child.cuda_graphs, pdhg);
    EXPECT_EQ(child.matrix_precision, pdhg ? "mixed" : "fp64");
    EXPECT_EQ(child.tol, 1e-5);
    EXPECT_TRUE(child.checkpoint_out.empty());
    ASSERT_TRUE(child.cancel_token);
    EXPECT_NE(child.cancel_token, o.cancel_token);
    EXPECT_EQ(child.cancel_token, started[0].cancel_token);
  }
  EXPECT_FALSE(o.cancel_token->load());  // the caller's token is never written
}

TEST(Portfolio, JudgingTheAnswers) {
  const Model model = small_lp();
  Options solo;
  const Result exact = solve_continuous(model, solo);
  ASSERT_EQ(exact.status, "OPTIMAL");
  const std::vector<double> x = exact.primal, y = exact.dual;
  // Moving x0 by 1e-3 puts the KKT error above tolerance but below 0.5. So when a failed optimum
  // loses to an answer with error 0.5, it loses because it failed verification, not because its
  // error was larger.
  const std::vector<double> near_x = {x[0] + 1e-3, x[1]};
  const double near_kkt = verify(model, near_x, y).kkt_error;
  ASSERT_GT(near_kkt, solo.tol);
  ASSERT_LT(near_kkt, 0.5);

  struct Case {
    const char* label;
    Result pdhg;
    Result barrier;
    const char* status;
    const char* message;  // the kept engine's own message
  };
  // Two verified optima keep the first in list order; otherwise the smallest reported KKT error
  // wins, and a NaN error never does. UNSUPPORTED yields to any other answer. An optimum of the
  // wrong length, or one that fails verification, ranks behind everything else, and when it is the
  // only answer its status becomes NUMERICAL_ERROR while its message is kept.
  const Case cases[] = {
      {"verified optima in one pass: list order", answer("OPTIMAL", x, y, 0, "first"),
       answer("OPTIMAL", x, y, 0, "second"), "OPTIMAL", "first"},
      {"smallest reported KKT error", answer("TIME_LIMIT", x, y, 0.3, "first"),
       answer("ITERATION_LIMIT", x, y, 0.2, "second"), "ITERATION_LIMIT", "second"},
      {"a NaN KKT error never wins", answer("TIME_LIMIT", x, y, 0.3, "first"),
       answer("ITERATION_LIMIT", x, y, std::nan(""), "second"), "TIME_LIMIT", "first"},
      {"unsupported leaves the placeholder", answer("UNSUPPORTED", {}, {}, kInf, "first"),
       answer("TIME_LIMIT", x, y, kInf, "second"), "TIME_LIMIT", "second"},
      {"wrong-length optimum ranks last", answer("OPTIMAL", {x[0]}, y, 0, "first"),
       answer("ITERATION_LIMIT", x, y, 0.5, "second"), "ITERATION_LIMIT", "second"},
      {"failed optimum ranks last", answer("ITERATION_LIMIT", x, y, 0.5, "first"),
       answer("OPTIMAL", near_x, y, 0, "second"), "ITERATION_LIMIT", "first"},
      {"failed optimum is no optimum", answer("OPTIMAL", near_x, y, 0, "first"),
       answer("UNSUPPORTED", {}, {}, kInf, "second"), "NUMERICAL_ERROR", "first"},
  };
  for (const Case& c : cases) {
    Options o;
    o.threads = 2;
    // On an LP, two threads launch only pdhg and barrier, so those are the only methods the
    // scripts need.
    const Result r = run_portfolio(model, o, scripted({{"pdhg", c.pdhg}, {"barrier", c.barrier}}));
    EXPECT_EQ(r.status, c.status) << c.label;
    EXPECT_EQ(r.message, std::string("2") + kLabel + c.message) << c.label;
  }

  // A claimed optimum that fails keeps the portfolio's own measure.
  Options o;
  o.threads = 2;
  const Result failed = run_portfolio(
      model, o,
      scripted({{"pdhg", answer("OPTIMAL", near_x, y, 0)},
                {"barrier", answer("UNSUPPORTED", {}, {}, kInf)}}));
  // The claimed error of 0 is replaced by the portfolio's own measure of near_x.
  EXPECT_EQ(failed.accuracy.kkt_error, near_kkt);

  // Everything unsupported: the placeholder, with empty method and reason.
  const Result none = run_portfolio(
      model, o,
      scripted({{"pdhg", answer("UNSUPPORTED", {}, {}, kInf)},
                {"barrier", answer("UNSUPPORTED", {}, {}, kInf)}}));
  // With no usable answer the status is UNKNOWN and the method slot in the reason is left empty.
  EXPECT_EQ(none.status, "UNKNOWN");
  EXPECT_EQ(none.reason, "Concurrent portfolio selected ; ");
  EXPECT_EQ(none.message, std::string("2") + kLabel);
}

TEST(Portfolio, AVerifiedInfeasibilityProofWinsAndStopsTheOthers) {
  // x >= 0 and x <= -1: the ray 1 on the row's upper bound proves it.
  testing::ModelBuilder b;
  b.column(1, 0, kInf);
  b.row({{0, 1}}, -kInf, -1);
  const Model model = b.build();
  ASSERT_GT(Verifier(model).infeasibility_bound({1.0}), 0.0);

  for (const double ray : {1.0, -1.0}) {
    Watch watch;
    Options o;
    o.threads = 2;
    Result proof = answer("INFEASIBLE", {}, {}, kInf);
    proof.dual_ray = {ray};
    // The barrier engine waits on its token, while the PDHG engine returns the infeasibility
    // answer at once.
    const PortfolioLauncher launch = [&](const Model&, const Options& child) {
      if (child.method == "barrier") return waiting_engine(child, watch);
      std::promise<Result> promise;
      promise.set_value(proof);
      return promise.get_future();
    };
    if (ray > 0) {
      const Result r = run_portfolio(model, o, launch);
      EXPECT_EQ(r.status, "INFEASIBLE");
      EXPECT_GT(r.verified_margin, 0.0);
      // The verified proof stops the waiting barrier engine, which counts exactly one stop.
      EXPECT_EQ(watch.stopped.load(), 1);
    } else {
      // A ray that proves nothing is no answer: the race runs to its end.
      o.cancel_token = std::make_shared<std::atomic<bool>>(false);
      // With a ray that proves nothing, the portfolio keeps waiting for the barrier engine, and
      // the caller's token, set after 30 ms, ends the race. The status is still INFEASIBLE, but
      // the margin is 0, so there is no certificate.
      std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        o.cancel_token->store(true);
      });
      const Result r = run_portfolio(model, o, launch);
      stopper.join();
      EXPECT_EQ(r.status, "INFEASIBLE");
      EXPECT_EQ(r.verified_margin, 0.0);
    }
    // In both cases the barrier task has returned before run_portfolio does.
    EXPECT_EQ(watch.running.load(), 0);
  }
}

// Both the caller's token and the process-wide interrupted flag must reach all three engines
// through their child tokens. interrupted is cleared after each round so that it cannot stop later
// runs.
TEST(Portfolio, CallerTokenAndInterruptFlagReachTheEngines) {
  for (const bool flag : {false, true}) {
    Watch watch;
    Options o;
    o.threads = 3;
    o.cancel_token = std::make_shared<std::atomic<bool>>(false);
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (flag)
        interrupted.store(1);
      else
        o.cancel_token->store(true);
    });
    const Result r = run_portfolio(
        small_lp(), o, [&](const Model&, const Options& child) { return waiting_engine(child, watch); });
    stopper.join();
    interrupted.store(0);
    EXPECT_EQ(r.status, "INTERRUPTED") << flag;
    EXPECT_EQ(watch.stopped.load(), 3) << flag;
    EXPECT_EQ(watch.running.load(), 0) << flag;
  }
}

// The barrier engine with `before_factorization` as its hook, and the others
// started only once something holds at `gate` (the barrier engine inside its
// factorisation, when the hook holds there).
PortfolioLauncher launch_after_gate(const testing::Gate& gate,
                                    std::function<void()> before_factorization) {
  // Non-barrier engines block in wait_until_reached, so they start only once the barrier engine's
  // hook has reached the gate.
  return [&gate, before_factorization](const Model& model, const Options& o) {
    if (o.method == "barrier") {
      BarrierHooks hooks;
      hooks.before_factorization = before_factorization;
      return std::async(std::launch::async,
                        [&model, o, hooks] { return run_barrier(model, o, hooks); });
    }
    return std::async(std::launch::async, [&model, o, &gate] {
      gate.wait_until_reached();
      return run_portfolio_engine(model, o);
    });
  };
}

// The barrier engine is held inside its factorisation while PDHG solves. The portfolio must return
// PDHG's answer within ten seconds instead of waiting for that factorisation.
TEST(Portfolio, TheFirstAnswerEndsItWhileASiblingFactorises) {
  const testing::Gate gate;  // a factorisation that would take a minute
  const PortfolioLauncher launch = launch_after_gate(gate, gate.hold());
  Options o;
  o.threads = 2;
  const auto begin = std::chrono::steady_clock::now();
  const Result r = run_portfolio(small_lp(), o, launch);
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(r.status, "OPTIMAL");
  EXPECT_EQ(r.method, "pdhg");
  EXPECT_LT(waited.count(), 10.0);
}

// started counts barrier engines that reached their factorisation hook. It stays at 1 over both
// runs: the second run's barrier engine must not begin its own factorisation while the first one's
// is still held. Once the block ends and the gate is destroyed, the factorisation slot is expected
// to be free.
TEST(Portfolio, ALostFactorisationStillRunningKeepsTheNextFromStarting) {
  auto started = std::make_shared<std::atomic<int>>(0);
  {
    const testing::Gate gate;  // a factorisation that would take a minute
    const PortfolioLauncher launch =
        launch_after_gate(gate, [started, hold = gate.hold()] {
          ++*started;
          hold();
        });
    Options o;
    o.threads = 2;
    // PDHG wins both; the second barrier engine waits for the first one's
    // factorisation, left running, and is stopped before it starts its own.
    for (int k = 0; k < 2; ++k) {
      const Result r = run_portfolio(small_lp(), o, launch);
      EXPECT_EQ(r.status, "OPTIMAL") << k;
      EXPECT_EQ(r.method, "pdhg") << k;
      EXPECT_EQ(started->load(), 1) << k;
    }
  }
  EXPECT_TRUE(testing::factor_slot_frees());
}

TEST(Portfolio, AnEngineOutOfMemoryLeavesTheAnswerToAnother) {
  // The origin is optimal, and PDHG starts there. The barrier's
  // factorisation would take well over 100 MiB of the 64 MiB left; PDHG
  // starts only once the barrier engine has ended.
  const Model model = testing::random_fill_lp(6000, 1.0);
  // Under a 64 MiB limit the barrier engine must fail with out of memory. PDHG starts only after
  // that failure, so the portfolio has to look past the failed engine to take PDHG's answer. rfind
  // at position 0 checks that the outcome begins with the expected text.
  const std::string outcome = testing::describe_with_memory_limit(64 << 20, [&] {
    std::promise<void> barrier_ended;
    const std::shared_future<void> ended = barrier_ended.get_future().share();
    std::string barrier;
    const PortfolioLauncher launch = [&](const Model& m, const Options& o) {
      if (o.method == "barrier")
        return std::async(std::launch::async, [&m, o, &barrier, &barrier_ended] {
          Result r = run_portfolio_engine(m, o);
          barrier = r.status + ": " + r.message;
          barrier_ended.set_value();
          return r;
        });
      return std::async(std::launch::async, [&m, o, ended] {
        ended.wait();
        return run_portfolio_engine(m, o);
      });
    };
    Options o;
    o.threads = 2;
    const Result r = run_portfolio(model, o, launch);
    return r.status + " from " + r.method + "; barrier " + barrier;
  });
  const std::string expected = "OPTIMAL from pdhg; barrier NUMERICAL_ERROR: Out of memory in barrier";
  EXPECT_EQ(outcome.rfind(expected, 0), 0u) << outcome;
}

TEST(Portfolio, NoEngineOutlivesAFailure) {
  // The third launch fails: the two engines already running are stopped and
  // joined before the error leaves.
  Watch watch;
  Options o;
  o.threads = 3;
  const PortfolioLauncher failing_launch = [&](const Model&, const Options& child) {
    if (child.method == "simplex")
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return waiting_engine(child, watch);
  };
  // The exception leaves run_portfolio only after both running engines have been stopped and have
  // returned.
  EXPECT_THROW(run_portfolio(small_lp(), o, failing_launch), std::system_error);
  EXPECT_EQ(watch.running.load(), 0);
  EXPECT_EQ(watch.stopped.load(), 2);

  // An engine that throws something outside the standard family.
  Watch second;
  const PortfolioLauncher throwing_engine = [&](const Model&, const Options& child) {
    if (child.method == "barrier")
      return std::async(std::launch::async, []() -> Result { throw 7; });
    return waiting_engine(child, second);
  };
  // The int thrown inside the barrier task leaves run_portfolio as an int, again after the other
  // two engines are stopped.
  EXPECT_THROW(run_portfolio(small_lp(), o, throwing_engine), int);
  EXPECT_EQ(second.running.load(), 0);
  EXPECT_EQ(second.stopped.load(), 2);

  // A standard exception inside an engine is that engine's result.
  o.method = "pdhg";
  o.resume = "/nonexistent/checkpoint.json";
  // A resume path that does not exist must come back as a NUMERICAL_ERROR result carrying the
  // error text, not as an exception.
  const Result failed = run_portfolio_engine(small_lp(), o);
  EXPECT_EQ(failed.status, "NUMERICAL_ERROR");
  EXPECT_EQ(failed.message, "Cannot open continuous checkpoint");
}

TEST(Portfolio, CheckpointNamesEveryChildAndResumes) {
  const fs::path dir = testing::fresh_temp_dir("portfolio-checkpoint");
  fs::create_directory(dir / "out");
  const Model model = testing::six_column_lp();
  Options o;
  o.threads = 3;
  o.checkpoint_out = (dir / "out" / "pf.json").string();
  std::vector<Options> started;
  const Result unsupported = answer("UNSUPPORTED", {}, {}, kInf);
  run_portfolio(model, o,
                scripted_writing({{"pdhg", unsupported}, {"barrier", unsupported},
                                  {"simplex", unsupported}},
                                 &started));
  // The document records the schema, model fingerprint, thread count, engine order and one child
  // name per engine. Each child name is the parent's file name, a dot, the method and .json,
  // relative to the parent's folder.
  const json document = testing::file_json(o.checkpoint_out);
  EXPECT_EQ(document["schema"], "pelmorix-portfolio-1");
  EXPECT_EQ(document["fingerprint"], model.fingerprint());
  EXPECT_EQ(document["iterations"], 0);
  EXPECT_EQ(document["threads"], 3);
  EXPECT_EQ(document["methods"], json({"pdhg", "barrier", "simplex"}));
  EXPECT_EQ(document["children"],
            json({"pf.json.pdhg.json", "pf.json.barrier.json", "pf.json.simplex.json"}));
  ASSERT_EQ(started.size(), 3u);
  // The child receives that name as an absolute path in the parent's folder.
  EXPECT_EQ(started[1].checkpoint_out, fs::absolute(dir / "out" / "pf.json.barrier.json").string());

  // PDHG alone, stopped by its iteration limit and resumed through the
  // portfolio checkpoint: the same end as one longer run.
  Options first;
  first.method = "concurrent";
  first.tol = 1e-10;
  first.iteration_limit = 200;
  first.checkpoint_out = (dir / "solo.json").string();
  // Stopped at 200 iterations, the run leaves the PDHG child file beside the parent.
  EXPECT_EQ(solve_continuous(model, first).status, "ITERATION_LIMIT");
  EXPECT_TRUE(fs::is_regular_file(dir / "solo.json.pdhg.json"));
  Options resumed = first;
  resumed.method = "auto";  // routed by the checkpoint's schema
  resumed.iteration_limit = 400;
  resumed.checkpoint_out.clear();
  resumed.resume = first.checkpoint_out;
  Options whole = first;
  whole.iteration_limit = 400;
  whole.checkpoint_out.clear();
  const Result a = solve_continuous(model, resumed);
  const Result b = solve_continuous(model, whole);
  EXPECT_EQ(a.iterations, 400);
  // Resuming at 200 and running on to 400 must reproduce the uninterrupted 400-iteration run
  // exactly, element for element.
  EXPECT_EQ(a.primal, b.primal);
  EXPECT_EQ(a.dual, b.dual);
  fs::remove_all(dir);
}

// A portfolio checkpoint names child files: it exists only once every
// child it names has been written whole by this run, so it is resumable
// whenever it exists.
TEST(Portfolio, CheckpointExistsOnlyWithEveryChildWhole) {
  const fs::path dir = testing::fresh_temp_dir("portfolio-children");
  const Model model = small_lp();
  const Result unsupported = answer("UNSUPPORTED", {}, {}, kInf);
  Options o;
  o.threads = 3;
  o.checkpoint_out = (dir / "pf.json").string();

  // Only the PDHG engine writes its checkpoint: the others never do.
  const PortfolioLauncher writing = scripted_writing(
      {{"pdhg", unsupported}, {"barrier", unsupported}, {"simplex", unsupported}});
  const PortfolioLauncher pdhg_only = [&](const Model& m, const Options& child) {
    return child.method == "pdhg" ? writing(m, child)
                                  : scripted({{child.method, unsupported}})(m, child);
  };
  // Only the PDHG child writes its file, so the parent document must not appear.
  run_portfolio(model, o, pdhg_only);
  EXPECT_FALSE(fs::exists(o.checkpoint_out));

  // Every engine writes: the checkpoint appears and resumes.
  run_portfolio(model, o, writing);
  ASSERT_TRUE(fs::exists(o.checkpoint_out));
  Options resume = o;
  resume.resume = o.checkpoint_out;
  std::vector<Options> started;
  run_portfolio(model, resume, scripted_writing({{"pdhg", unsupported}, {"barrier", unsupported},
                                                 {"simplex", unsupported}},
                                                &started));
  ASSERT_EQ(started.size(), 3u);
  // On resume, each engine receives its own child file as its resume path.
  EXPECT_EQ(started[0].resume, (dir / "pf.json.pdhg.json").string());
  EXPECT_TRUE(fs::exists(o.checkpoint_out));

  // The checkpoint of another model at the path would name this run's
  // children: it is gone before any engine starts.
  std::ofstream(o.checkpoint_out) << R"({"schema": "pelmorix-portfolio-1", "other": true})";
  bool present_at_launch = true;
  // Records whether the foreign file still exists when an engine launches. These engines write
  // nothing, so no parent checkpoint appears afterwards either.
  const PortfolioLauncher looking = [&](const Model& m, const Options& child) {
    present_at_launch = fs::exists(o.checkpoint_out);
    return scripted({{child.method, unsupported}})(m, child);
  };
  run_portfolio(model, o, looking);
  EXPECT_FALSE(present_at_launch);
  EXPECT_FALSE(fs::exists(o.checkpoint_out));
  fs::remove_all(dir);
}

TEST(Portfolio, ResumeRefusalsComeBeforeAnyEngineStarts) {
  const fs::path dir = testing::fresh_temp_dir("portfolio-resume");
  fs::create_directories(dir / "ck");
  const Model model = small_lp();
  Options o;
  o.threads = 3;
  o.checkpoint_out = (dir / "ck" / "pf.json").string();
  const Result unsupported = answer("UNSUPPORTED", {}, {}, kInf);
  const PortfolioLauncher quiet =
      scripted({{"pdhg", unsupported}, {"barrier", unsupported}, {"simplex", unsupported}});
  // This run writes a good parent document. Its children are then rewritten as {}, and a file
  // outside the folder is made for the escape cases.
  run_portfolio(model, o,
                scripted_writing(
                    {{"pdhg", unsupported}, {"barrier", unsupported}, {"simplex", unsupported}}));
  const json good = testing::file_json(o.checkpoint_out);
  for (const char* engine : {"pdhg", "barrier", "simplex"})
    std::ofstream(dir / "ck" / ("pf.json." + std::string(engine) + ".json")) << "{}";
  std::ofstream(dir / "outside.json") << "{}";

  const char* mismatch = "Portfolio checkpoint engine/thread configuration mismatch";
  const char* missing = "Portfolio checkpoint child state missing";
  // Each case edits a copy of the good document and names the refusal expected. A changed thread
  // count or engine order, a foreign schema, too few children, and child names that are missing,
  // leave the folder, are absolute, are . or .. or empty, or name a directory are all refused.
  const std::vector<testing::Tamper> cases = {
      {"threads", [](json& d) { d["threads"] = 2; }, mismatch},
      {"method order", [](json& d) { d["methods"] = {"barrier", "pdhg", "simplex"}; }, mismatch},
      {"schema", [](json& d) { d["schema"] = "pelmorix-barrier-1"; },
       "Solver checkpoint model/configuration mismatch"},
      {"two children", [](json& d) { d["children"].erase(2); }, "Portfolio checkpoint child dimensions"},
      {"deleted child", [](json& d) { d["children"][1] = "pf.json.gone.json"; }, missing},
      {"parent folder", [](json& d) { d["children"][1] = "../outside.json"; }, missing},
      {"absolute path", [&](json& d) { d["children"][1] = (dir / "outside.json").string(); }, missing},
      {"dot", [](json& d) { d["children"][2] = "."; }, missing},
      {"dot dot", [](json& d) { d["children"][2] = ".."; }, missing},
      {"empty", [](json& d) { d["children"][2] = ""; }, missing},
      {"folder", [](json& d) { d["children"][0] = "sub"; }, missing},
  };
  // sub exists as a directory, so the folder case names a real path that is not a file.
  fs::create_directory(dir / "ck" / "sub");
  Options resume = o;
  resume.checkpoint_out = (dir / "ck" / "next.json").string();
  resume.resume = (dir / "ck" / "tampered.json").string();
  int launches = 0;
  const PortfolioLauncher counting = [&](const Model& m, const Options& child) {
    ++launches;
    return quiet(m, child);
  };
  testing::expect_refusals(good, resume.resume, cases, [&] { run_portfolio(model, resume, counting); });
  // No refusal may launch an engine or write the new checkpoint path.
  EXPECT_EQ(launches, 0);
  EXPECT_FALSE(fs::exists(resume.checkpoint_out));

  // The untampered checkpoint resumes every engine from its own child file.
  std::ofstream(resume.resume) << good.dump();
  std::vector<Options> started;
  run_portfolio(model, resume,
                scripted({{"pdhg", unsupported}, {"barrier", unsupported},
                          {"simplex", unsupported}},
                         &started));
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[2].resume, (dir / "ck" / "pf.json.simplex.json").string());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace movarek
