/*
 * Tests continuous-solve checkpoints end to end. The number codec writes infinities as strings and
 * refuses NaN. A solve resumed from a checkpoint matches an uninterrupted one exactly. A
 * checkpoint is written at the finish only when a path is set. A failed write keeps the old file.
 * Resume refuses tampered documents, each with its own message. Each test writes into its own
 * fresh temporary folder and removes it at the end.
 */
#include "solver/continuous_checkpoint.hpp"

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "movarek/solver.hpp"
#include "solver/checkpoint_documents.hpp"
#include "solver/model_builder.hpp"

namespace movarek {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::expect_error;
using testing::kInf;

// A tolerance of 1e-10 keeps the solve running until the iteration limit, so every run stops at a
// known iteration count.
Options slow_options(std::int64_t iterations, const fs::path& out) {
  Options o;
  o.tol = 1e-10;
  o.primal_weight = "pid";
  o.iteration_limit = iterations;
  o.checkpoint_out = out.string();
  return o;
}

TEST(ContinuousCheckpoint, NumberCodec) {
  const double nan = std::nan("");
  // Finite values stay numbers, infinities become the strings "inf" and "-inf", and any NaN is
  // refused.
  EXPECT_EQ(continuous_array_json({1.5, -0.0, kInf, -kInf}), json::parse(R"([1.5,-0.0,"inf","-inf"])"));
  expect_error([&] { continuous_array_json({0.0, nan}); }, "NaN checkpoint state");

  struct Good {
    const char* text;
    std::vector<double> values;
  };
  // The reader treats null as empty, takes object values in the JSON library's key order (a before
  // b, giving 1, 2), and wraps a bare number or a bare infinity string as one value.
  const Good good[] = {{"null", {}},
                       {R"([1, -2.5, "inf", "-inf"])", {1, -2.5, kInf, -kInf}},
                       {R"({"b": 2, "a": 1})", {1, 2}},
                       {"4", {4}},
                       {R"("-inf")", {-kInf}}};
  for (const Good& g : good) EXPECT_EQ(read_continuous_array(json::parse(g.text)), g.values) << g.text;
  for (const char* bad : {R"(["NaN"])", R"([true])", R"([[1]])", R"([{"a": 1}])", R"([1, null])",
                          R"("+inf")", "false"})
    expect_error([&] { read_continuous_array(json::parse(bad)); }, "Invalid checkpoint number", bad);
  // A real NaN number inside the JSON value gets its own message, distinct from the text "NaN".
  expect_error([&] { read_continuous_array(json::array({nan})); }, "NaN checkpoint value");
}

TEST(ContinuousCheckpoint, ResumedSolveRepeatsTheUninterruptedOneBitForBit) {
  const fs::path dir = testing::fresh_temp_dir("continuous-resume");
  const Model model = testing::six_column_lp();
  // Stopping at 300 iterations after at least one restart means the checkpoint carries mid-run
  // restart state.
  const Result first = solve_continuous(model, slow_options(300, dir / "first.json"));
  ASSERT_EQ(first.status, "ITERATION_LIMIT");
  ASSERT_GE(first.restarts, 1);
  const std::string text = testing::file_text(dir / "first.json");
  // The checkpoint is written compact, with no trailing newline.
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(testing::file_json(dir / "first.json")["schema"], "movarek-continuous-1");
  EXPECT_FALSE(fs::exists(dir / "first.json.tmp"));

  // Only the limits change on resume; the configuration is the same.
  Options resume = slow_options(450, dir / "resumed.json");
  resume.resume = (dir / "first.json").string();
  // Only the iteration and time limits differ from the uninterrupted run.
  resume.time_limit = 1e6;
  const Result resumed = solve_continuous(model, resume);
  const Result whole = solve_continuous(model, slow_options(450, dir / "whole.json"));
  ASSERT_EQ(whole.status, "ITERATION_LIMIT");
  EXPECT_EQ(resumed.status, whole.status);
  EXPECT_EQ(resumed.iterations, whole.iterations);
  EXPECT_EQ(resumed.restarts, whole.restarts);
  EXPECT_EQ(resumed.weight_updates, whole.weight_updates);
  EXPECT_EQ(resumed.primal, whole.primal);
  EXPECT_EQ(resumed.dual, whole.dual);
  // The final checkpoints hold the engine state, epoch, controller and
  // control values; doubles are written in shortest round-trip form.
  const json a = testing::file_json(dir / "resumed.json");
  const json b = testing::file_json(dir / "whole.json");
  // The dumped text is compared so that every double must match exactly.
  for (const char* key : {"backend_state", "best_x", "best_y", "epoch_x", "epoch_y", "pid",
                          "control", "iterations", "restarts", "rejected_steps", "weight_updates"})
    EXPECT_EQ(a[key].dump(), b[key].dump()) << key;
  fs::remove_all(dir);
}

TEST(ContinuousCheckpoint, WrittenAtTheFinishAndNeverWithoutAPath) {
  const fs::path dir = testing::fresh_temp_dir("continuous-schedule");
  Options o = slow_options(250, dir / "ck.json");
  o.checkpoint_nodes = 1;
  solve_continuous(testing::six_column_lp(), o);
  EXPECT_EQ(testing::file_json(dir / "ck.json")["iterations"], 250);

  // A solve stopped before its loop (here in presolve) writes nothing.
  o.cancel_token = std::make_shared<std::atomic<bool>>(true);
  o.checkpoint_out = (dir / "stopped.json").string();
  EXPECT_EQ(solve_continuous(testing::six_column_lp(), o).status, "INTERRUPTED");
  EXPECT_FALSE(fs::exists(dir / "stopped.json"));

  o.cancel_token.reset();
  o.checkpoint_out.clear();
  solve_continuous(testing::six_column_lp(), o);
  // Only ck.json remains: the cancelled run and the run with an empty path wrote nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST(ContinuousCheckpoint, FailedWritesLeaveThePreviousCheckpoint) {
  const fs::path dir = testing::fresh_temp_dir("continuous-write");
  const Model model = testing::six_column_lp();
  expect_error([&] { solve_continuous(model, slow_options(100, dir / "no" / "ck.json")); },
               "Cannot write continuous checkpoint");

  // A disk that fills up (files limited to a few bytes) ends the resumed
  // solve with the write error; the previous checkpoint stays byte for byte,
  // no partial file is left, and the run resumes from it.
  solve_continuous(model, slow_options(200, dir / "ck.json"));
  const std::string previous = testing::file_text(dir / "ck.json");
  Options resumed = slow_options(400, dir / "ck.json");
  resumed.resume = (dir / "ck.json").string();
  rlimit saved{};
  // The file size limit is cut to 64 bytes and SIGXFSZ is ignored, so an oversized write fails
  // with an error instead of ending the process.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit full = saved;
  full.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  std::string message;
  try {
    solve_continuous(model, resumed);
  } catch (const std::exception& error) {
    message = error.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, handler);
  EXPECT_EQ(message, "Continuous checkpoint write failed");
  EXPECT_EQ(testing::file_text(dir / "ck.json"), previous);
  // No temporary file is left beside ck.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // The preserved checkpoint still resumes and reaches the limit of 400.
  EXPECT_EQ(solve_continuous(model, resumed).iterations, 400);
  fs::remove_all(dir);
}

TEST(ContinuousCheckpoint, ResumeRefusesTamperedDocuments) {
  const fs::path dir = testing::fresh_temp_dir("continuous-tampered");
  const Model model = testing::six_column_lp();
  solve_continuous(model, slow_options(200, dir / "good.json"));
  const json good = testing::file_json(dir / "good.json");
  const char* mismatch = "Continuous checkpoint model/configuration mismatch";
  const char* controller = "Invalid continuous checkpoint controller";
  // Edits to the schema, fingerprint or configuration are refused as a mismatch, and wrong lengths
  // by their dimension checks. Counters that are fractional, negative, infinite or as large as
  // 1e18 are refused by the controller check. So are controls or PID values that are zero,
  // infinite or huge, and even a finite doubled step.
  const std::vector<testing::Tamper> cases = {
      {"schema", [](json& d) { d["schema"] = "pelmorix-simplex-1"; }, mismatch},
      {"fingerprint", [](json& d) { d["fingerprint"] = "1"; }, mismatch},
      {"tol", [](json& d) { d["configuration"]["tol"] = 1e-9; }, mismatch},
      {"backend state count", [](json& d) { d["backend_state"].erase(9); },
       "CPU checkpoint state count"},
      {"best_y length", [](json& d) { d["best_y"].erase(0); },
       "Continuous checkpoint solution dimensions"},
      {"best_x text", [](json& d) { d["best_x"][0] = "NaN"; }, "Invalid checkpoint number"},
      {"best_x infinite", [](json& d) { d["best_x"][0] = "inf"; },
       "Invalid continuous checkpoint candidate"},
      {"seven controls", [](json& d) { d["control"].erase(7); },
       "Continuous checkpoint controller dimensions"},
      {"zero step", [](json& d) { d["control"][0] = 0.0; }, controller},
      {"infinite weight", [](json& d) { d["control"][1] = "inf"; }, controller},
      {"fractional count", [](json& d) { d["control"][3] = 2.5; }, controller},
      {"huge count", [](json& d) { d["control"][4] = 1e300; }, controller},
      {"infinite count", [](json& d) { d["control"][5] = "inf"; }, controller},
      {"negative count", [](json& d) { d["control"][6] = -1.0; }, controller},
      {"negative iterations", [](json& d) { d["iterations"] = -1; }, controller},
      {"fractional iterations", [](json& d) { d["iterations"] = 2.5; }, controller},
      {"huge restarts", [](json& d) { d["restarts"] = 1e300; }, controller},
      {"counter beyond 64 bits",
       [](json& d) { d["weight_updates"] = 18446744073709551615ull; }, controller},
      {"epoch length", [](json& d) { d["epoch_x"].push_back(0.0); },
       "Continuous checkpoint epoch dimensions"},
      {"pid length", [](json& d) { d["pid"].erase(2); }, "PID checkpoint dimensions"},
      // Finite but absurd state, which no run reaches, is refused instead of
      // failing inside the engine.
      {"infinite iterate", [](json& d) { d["backend_state"][0][0] = "inf"; },
       "Nonfinite CPU checkpoint state"},
      {"infinite average", [](json& d) { d["backend_state"][3][1] = "-inf"; },
       "Nonfinite CPU checkpoint state"},
      {"huge step", [](json& d) { d["control"][0] = 1e308; }, controller},
      {"other step", [](json& d) { d["control"][0] = d["control"][0].get<double>() * 2; },
       controller},
      {"huge weight", [](json& d) { d["control"][1] = 1e300; }, controller},
      {"huge step factor", [](json& d) { d["backend_state"][9][1] = 1e308; },
       "Invalid CPU checkpoint counters"},
      {"engine counter 1e18", [](json& d) { d["backend_state"][9][3] = 1e18; },
       "Invalid CPU checkpoint counters"},
      {"iterations 1e18", [](json& d) { d["iterations"] = 1e18; }, controller},
      {"count 1e18", [](json& d) { d["control"][3] = 1e18; }, controller},
      {"infinite epoch", [](json& d) { d["epoch_y"][0] = "inf"; },
       "Nonfinite continuous checkpoint state"},
      {"pid integral", [](json& d) { d["pid"][0] = 1e300; }, controller},
  };
  // The iteration limit is 400 and the output path is empty; each tampered file is read through
  // resume.
  Options o = slow_options(400, "");
  o.resume = (dir / "tampered.json").string();
  testing::expect_refusals(good, dir / "tampered.json", cases, [&] { solve_continuous(model, o); });

  // Whole counters written as floating-point numbers are accepted.
  json floating = good;
  // 200.0 is a whole number, so the resume runs on to the limit of 400.
  floating["iterations"] = 200.0;
  std::ofstream(dir / "tampered.json") << floating.dump();
  EXPECT_EQ(solve_continuous(model, o).iterations, 400);

  json text_counter = good;
  text_counter["iterations"] = "200";
  std::ofstream(dir / "tampered.json") << text_counter.dump();
  // A counter stored as text fails inside the JSON library's type conversion, before any
  // checkpoint check.
  EXPECT_THROW(solve_continuous(model, o), json::type_error);
  // The first 40 characters of the compact document are not valid JSON.
  std::ofstream(dir / "tampered.json") << good.dump().substr(0, 40);
  EXPECT_THROW(solve_continuous(model, o), json::parse_error);
  o.resume = (dir / "missing.json").string();
  expect_error([&] { solve_continuous(model, o); }, "Cannot open continuous checkpoint");
  o.resume = dir.string();  // a folder opens as a stream that fails on its first read
  expect_error([&] { solve_continuous(model, o); }, "Cannot open continuous checkpoint");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace movarek
