/*
 * Tests the barrier engine's checkpoint files: when a run writes them under `checkpoint_nodes`,
 * what one holds, how resuming from one continues the solve, and which altered files a resume
 * refuses and with what message. Each fixture test gets its own fresh directory, removed in
 * `TearDown`, so a file written by one test never feeds another's resume. The last test calls
 * `read_barrier_vector` directly to pin down how one stored vector is checked before it is copied
 * into the iterate.
 */
#include "engines/barrier_checkpoint.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engines/barrier.hpp"
#include "engines/barrier_models.hpp"
#include "movarek/checkpoint.hpp"
#include "movarek/engines.hpp"
#include "solver/checkpoint_documents.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::worked_lp;

// Tightens the shared barrier options to 1e-9, so the whole and resumed runs below finish at the
// same tight optimum; tests that must stop on the iteration limit lower it further.
Options barrier_options() {
  Options o = testing::barrier_options();
  o.tol = 1e-9;
  return o;
}

class BarrierCheckpoint : public ::testing::Test {
 protected:
  void SetUp() override { dir = testing::fresh_temp_dir("barrier-checkpoint"); }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const char* name) const { return (dir / name).string(); }
  fs::path dir;
};

// With `checkpoint_nodes` = 2 and a limit of 5, the run writes at step multiples of 2 and again
// when it stops, so the file left behind carries count 5 and the final iterate and best candidate.
TEST_F(BarrierCheckpoint, ScheduleWritesAtMultiplesAndAtTheEnd) {
  Options o = barrier_options();
  o.tol = 1e-15;  // not reached in five steps
  o.checkpoint_out = path("ck.json");
  o.checkpoint_nodes = 2;
  o.iteration_limit = 5;
  const Result r = solve_barrier(worked_lp(), o);
  EXPECT_EQ(r.status, "ITERATION_LIMIT");
  EXPECT_EQ(r.iterations, 5);
  const json document = testing::file_json(o.checkpoint_out);
  EXPECT_EQ(document["schema"], "pelmorix-barrier-1");
  EXPECT_EQ(document["fingerprint"], worked_lp().fingerprint());
  // The stored configuration must equal what `checkpoint_configuration` derives from these
  // options; a resume compares it and refuses on any difference, as the tampering cases show.
  EXPECT_EQ(document["configuration"], checkpoint_configuration(o));
  EXPECT_EQ(document["iterations"], 5);
  EXPECT_EQ(document["best_x"], json(r.primal));
  EXPECT_EQ(document["best_y"], json(r.dual));
  // Two columns; two rows and two bounds in G.
  EXPECT_EQ(document["x"].size(), 2u);
  // `y` is empty because `worked_lp` has neither an equality row nor a fixed column.
  EXPECT_EQ(document["y"].size(), 0u);
  EXPECT_EQ(document["z"].size(), 4u);
  EXPECT_EQ(document["slack"].size(), 4u);
  // The file text equals the compact `dump()` of its own parse, so the writer emits no indentation
  // or extra whitespace.
  EXPECT_EQ(testing::file_text(o.checkpoint_out), document.dump());
}

TEST_F(BarrierCheckpoint, ScheduleSeenFromInsideTheRun) {
  // The file's count as seen after each step: written at 0, 2 and 4.
  Options o = barrier_options();
  o.tol = 1e-15;
  o.checkpoint_out = path("ck.json");
  o.checkpoint_nodes = 2;
  o.iteration_limit = 5;
  std::vector<std::int64_t> seen;
  BarrierHooks hooks;
  // The hook reads the file after each step; the first read already sees count 0, and steps 1 and
  // 2 both see it, so the count-2 write lands only after step 2's hook has run.
  hooks.on_step = [&](const BarrierIterate&) {
    seen.push_back(testing::file_json(o.checkpoint_out)["iterations"].get<std::int64_t>());
  };
  run_barrier(worked_lp(), o, hooks);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 0, 2, 2, 4}));
  EXPECT_EQ(testing::file_json(o.checkpoint_out)["iterations"], 5);
}

TEST_F(BarrierCheckpoint, ResumeContinuesToTheSameAnswer) {
  const Model model = worked_lp();
  const Result whole = solve_barrier(model, barrier_options());
  ASSERT_EQ(whole.status, "OPTIMAL");
  // Needs more than three iterations, so the three-step run below is cut off before convergence.
  ASSERT_GT(whole.iterations, 3);

  Options first = barrier_options();
  first.checkpoint_out = path("ck.json");
  first.iteration_limit = 3;
  const Result part = solve_barrier(model, first);
  EXPECT_EQ(part.status, "ITERATION_LIMIT");

  Options second = barrier_options();
  second.resume = path("ck.json");
  const Result resumed = solve_barrier(model, second);
  EXPECT_EQ(resumed.status, "OPTIMAL");
  // The counter continues from the stored count, and exact equality of primal, dual and KKT error
  // shows the resumed run retraces the uninterrupted one.
  EXPECT_EQ(resumed.iterations, whole.iterations);
  EXPECT_EQ(resumed.primal, whole.primal);
  EXPECT_EQ(resumed.dual, whole.dual);
  EXPECT_EQ(resumed.accuracy.kkt_error, whole.accuracy.kkt_error);
}

TEST_F(BarrierCheckpoint, ResumeBeyondTheLimitKeepsTheStoredState) {
  const Model model = worked_lp();
  Options first = barrier_options();
  first.checkpoint_out = path("a.json");
  first.iteration_limit = 4;
  const Result part = solve_barrier(model, first);
  ASSERT_EQ(part.iterations, 4);

  Options second = barrier_options();
  second.resume = path("a.json");
  second.checkpoint_out = path("b.json");
  // The stored count of 4 already exceeds this limit of 2, so no step runs and the stored state is
  // reported unchanged.
  second.iteration_limit = 2;
  const Result r = solve_barrier(model, second);
  EXPECT_EQ(r.status, "ITERATION_LIMIT");
  EXPECT_EQ(r.iterations, 4);
  EXPECT_EQ(r.primal, part.primal);
  EXPECT_EQ(r.accuracy.kkt_error, part.accuracy.kkt_error);
  // Rewritten at once, with the stored count and iterate.
  json a = testing::file_json(path("a.json")), b = testing::file_json(path("b.json"));
  EXPECT_EQ(a, b);

  // An empty candidate resumes with none.
  a["best_x"] = json::array();
  a["best_y"] = json::array();
  std::ofstream(path("a.json")) << a.dump();
  const Result bare = solve_barrier(model, second);
  EXPECT_TRUE(bare.primal.empty());
  EXPECT_FALSE(bare.accuracy.finite);
}

TEST_F(BarrierCheckpoint, TamperedFilesAreRefused) {
  const Model model = worked_lp();
  Options first = barrier_options();
  first.checkpoint_out = path("good.json");
  first.iteration_limit = 2;
  // Two steps give a valid file whose two-entry best candidate the cases below can alter.
  solve_barrier(model, first);
  const json good = testing::file_json(path("good.json"));
  ASSERT_EQ(good["best_x"].size(), 2u);

  Options resume = barrier_options();
  resume.resume = path("bad.json");
  const char* dims = "Barrier checkpoint dimensions";
  const char* vector = "Invalid barrier checkpoint vector";
  const char* best = "Barrier checkpoint best-candidate dimensions";
  const char* candidate = "Invalid barrier checkpoint candidate";
  const char* mismatch = "Solver checkpoint model/configuration mismatch";
  const char* counter = "Invalid checkpoint iteration counter";
  // Errors raised by the JSON library surface unchanged; 1e308 * 10 overflows to infinity, which
  // the library writes out as null, and 2^63 does not fit a signed 64-bit counter.
  const std::vector<testing::Tamper> cases = {
      {"x too long", [](json& d) { d["x"].push_back(1.0); }, dims},
      {"slack too short", [](json& d) { d["slack"].erase(0); }, dims},
      {"y not empty", [](json& d) { d["y"] = {0.0}; }, dims},
      {"z holds 0", [](json& d) { d["z"][1] = 0.0; }, vector},
      {"slack negative", [](json& d) { d["slack"][0] = -1e-300; }, vector},
      {"z infinite, written as null", [](json& d) { d["z"][0] = 1e308 * 10.0; },
       "[json.exception.type_error.302] type must be number, but is null"},
      {"x null", [](json& d) { d["x"][0] = nullptr; },
       "[json.exception.type_error.302] type must be number, but is null"},
      {"y a string", [](json& d) { d["y"] = "none"; },
       "[json.exception.type_error.302] type must be array, but is string"},
      {"z missing", [](json& d) { d.erase("z"); },
       "[json.exception.out_of_range.403] key 'z' not found"},
      {"best_y too short", [](json& d) { d["best_y"].erase(0); }, best},
      {"best_x alone", [](json& d) { d["best_y"] = json::array(); }, best},
      {"best_x beyond the verifier", [](json& d) { d["best_x"][0] = 1e308; }, candidate},
      {"best_x null", [](json& d) { d["best_x"][0] = nullptr; },
       "[json.exception.type_error.302] type must be number, but is null"},
      {"negative count", [](json& d) { d["iterations"] = -1; }, counter},
      {"fractional count", [](json& d) { d["iterations"] = 2.5; }, counter},
      {"count past 2^63", [](json& d) { d["iterations"] = 9223372036854775808ull; }, counter},
      {"other schema", [](json& d) { d["schema"] = "pelmorix-simplex-1"; }, mismatch},
      {"other model", [](json& d) { d["fingerprint"] = "0"; }, mismatch},
      {"other tolerance", [](json& d) { d["configuration"]["tolerance"] = 1e-3; }, mismatch},
      {"not an object", [](json& d) { d = json::array({1, 2}); },
       "[json.exception.type_error.304] cannot use at() with array"},
  };
  testing::expect_refusals(good, path("bad.json"), cases, [&] { solve_barrier(model, resume); });
}

// The last argument asks for strictly positive entries: the vector holding 0 is refused then,
// leaving the target untouched, but accepted without it, and a length that differs from the target
// is refused.
TEST(BarrierVector, ReadsOnlyWhatFits) {
  const json document = {{"a", {1.0, -2.0}}, {"p", {0.5, 3.0}}, {"n", {1.0, 0.0}}};
  Eigen::VectorXd target = Eigen::VectorXd::Constant(2, 7.0);
  read_barrier_vector(document, "a", target, false);
  EXPECT_EQ(target, Eigen::Vector2d(1.0, -2.0));
  read_barrier_vector(document, "p", target, true);
  EXPECT_EQ(target, Eigen::Vector2d(0.5, 3.0));
  testing::expect_error([&] { read_barrier_vector(document, "n", target, true); },
                        "Invalid barrier checkpoint vector");
  EXPECT_EQ(target, Eigen::Vector2d(0.5, 3.0));  // unchanged by a refusal
  read_barrier_vector(document, "n", target, false);
  Eigen::VectorXd longer(3);
  testing::expect_error([&] { read_barrier_vector(document, "a", longer, false); },
                        "Barrier checkpoint dimensions");
}

}  // namespace
}  // namespace movarek
