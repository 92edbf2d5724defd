#include "cli/solve_command.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <random>
#include <thread>

#include "cli/cli_fixtures.hpp"
#include "engines/barrier_models.hpp"
#include "movarek/certificate.hpp"
#include "movarek/documents.hpp"
#include "movarek/formats.hpp"
#include "movarek/solver.hpp"
#include "verify/tree_documents.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::expect_failure;
using testing::ProgramRun;
using testing::read_file;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

struct Files {
  TempDir dir{"solve"};
  std::string lp = write_file(dir.path / "small.lp", testing::kSmallLp).string();
  std::string qp = write_file(dir.path / "small.qps", testing::kSmallQp).string();
  std::string milp = write_file(dir.path / "small_int.lp", testing::kSmallMilp).string();
};

json printed(const ProgramRun& run) {
  EXPECT_EQ(run.out.back(), '\n');
  return json::parse(run.out);
}

TEST(SolveCommand, SolvesAnLpAndAQp) {
  Files files;
  struct Case {
    std::string path;
    double optimum;
    const char* type;
  };
  for (const Case& c : {Case{files.lp, testing::kSmallLpOptimum, "LP"},
                        Case{files.qp, testing::kSmallQpOptimum, "QP"}}) {
    const ProgramRun run = run_program({"solve", c.path});
    EXPECT_EQ(run.exit_status, 0) << c.path << run.err;
    EXPECT_EQ(run.err, "");
    const json doc = printed(run);
    EXPECT_EQ(doc.at("status"), "OPTIMAL");
    EXPECT_EQ(doc.at("problem_type"), c.type);
    // The objective is written in the model's own sense (the LP maximises).
    EXPECT_NEAR(doc.at("objective").get<double>(), c.optimum, 1e-4);
    EXPECT_EQ(run.out, doc.dump(2) + "\n");
  }
}

TEST(SolveCommand, DocumentMembersAndForms) {
  Files files;
  const ProgramRun run = run_program({"solve", files.lp});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const json doc = printed(run);
  const Model model = read_model(files.lp);

  const json& performance = doc.at("performance");
  EXPECT_TRUE(performance.at("parse_seconds").is_number_float());
  EXPECT_TRUE(performance.at("end_to_end_seconds").is_number_float());
  EXPECT_GE(performance.at("end_to_end_seconds").get<double>(),
            performance.at("parse_seconds").get<double>());
  EXPECT_TRUE(performance.at("iterations").is_number_integer());

  const json& selection = doc.at("selection");
  EXPECT_EQ(selection.at("requested_method"), "auto");
  EXPECT_EQ(selection.at("automatic"), true);
  const json expected_configuration = {
      {"scaling", "ruiz"},        {"branching", "fractional"}, {"node_selection", "best-bound"},
      {"scaling_passes", 5},      {"cuts_enabled", false},     {"primal_heuristic", "repair"},
      {"precision", "fp64"},      {"tolerance", 1e-6},         {"time_limit_seconds", 60.0},
      {"iteration_limit", 100000}, {"node_limit", 10000}};
  EXPECT_EQ(selection.at("configuration"), expected_configuration);

  const json expected_options = {
      {"tolerance", 1e-6},          {"time_limit", 60.0},         {"iteration_limit", 100000},
      {"threads", 1},               {"scaling_passes", 5},        {"scaling", "ruiz"},
      {"method", "auto"},           {"branching", "fractional"},  {"node_selection", "best-bound"},
      {"primal_weight", "displacement"}, {"power_iterations", 0}, {"cuda_graphs", false},
      {"gpu_monitor", false},       {"gpu_indices", "auto"},      {"matrix_precision", "fp64"},
      {"polishing", false},         {"cuts", false},              {"primal_heuristic", "repair"},
      {"restart", true},            {"adaptive", true}};
  EXPECT_EQ(doc.at("options"), expected_options);

  // Integers stay integers and limits stay floating numbers in the printed text.
  for (const char* key : {"iteration_limit", "threads", "scaling_passes", "power_iterations"})
    EXPECT_TRUE(doc.at("options").at(key).is_number_integer()) << key;
  for (const char* key : {"tolerance", "time_limit"})
    EXPECT_TRUE(doc.at("options").at(key).is_number_float()) << key;
  EXPECT_NE(run.out.find("\"time_limit\": 60.0"), std::string::npos);
  EXPECT_NE(run.out.find("\"iteration_limit\": 100000,"), std::string::npos);

  EXPECT_EQ(doc.at("verification_evidence"),
            json({{"model_fingerprint", model.fingerprint()},
                  {"tolerance", 1e-6},
                  {"scope", "original-space KKT and dual bound"},
                  {"independent_final_check", true},
                  {"tree_optimality_replayed", false}}));
  const json& certificate = doc.at("verification_certificate");
  EXPECT_TRUE(certificate.contains("certificate_schema_version"));
  EXPECT_EQ(certificate.at("termination_status"), "OPTIMAL");
}

TEST(SolveCommand, AutomaticFlagAndOptionsFollowTheCommandLine) {
  Files files;
  struct Case {
    std::vector<std::string> extra;
    bool automatic;
  };
  const Case cases[] = {{{"--method", "pdhg"}, true},
                        {{"--method", "pdhg", "--device", "cpu"}, false},
                        {{"--method", "pdhg", "--device", "cpu", "--auto"}, true}};
  for (const auto& c : cases) {
    std::vector<std::string> args{"solve", files.lp};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProgramRun run = run_program(args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(printed(run).at("selection").at("automatic"), c.automatic) << c.extra.size();
  }

  const ProgramRun run = run_program(
      {"solve", files.lp, "--tol", "1e-7", "--time-limit", "30", "--iterations", "5000000",
       "--threads", "1", "--scaling-passes", "3", "--scaling", "combined", "--power-iterations",
       "4", "--primal-weight", "pid", "--no-restart", "--node-limit", "9"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const json doc = printed(run);
  const json& options = doc.at("options");
  EXPECT_EQ(options.at("tolerance"), 1e-7);
  EXPECT_EQ(options.at("time_limit"), 30.0);
  EXPECT_EQ(options.at("iteration_limit"), 5000000);
  EXPECT_EQ(options.at("scaling_passes"), 3);
  EXPECT_EQ(options.at("scaling"), "combined");
  EXPECT_EQ(options.at("power_iterations"), 4);
  EXPECT_EQ(options.at("primal_weight"), "pid");
  EXPECT_EQ(options.at("restart"), false);
  EXPECT_EQ(doc.at("selection").at("configuration").at("node_limit"), 9);
  EXPECT_EQ(doc.at("verification_evidence").at("tolerance"), 1e-7);
}

TEST(SolveCommand, EveryOtherStatusExitsTwoWithTheWholeDocument) {
  Files files;
  struct Case {
    std::vector<std::string> args;
    const char* status;
  };
  const Case cases[] = {
      {{"solve", files.lp, "--method", "pdhg", "--iterations", "1"}, "ITERATION_LIMIT"},
      {{"solve", files.qp, "--time-limit", "0"}, "TIME_LIMIT"},
      // Unbounded: the advised simplex ends "UNKNOWN", and its PDHG
      // recovery fails with an error, which leaves that answer standing.
      {{"solve", write_file(files.dir.path / "unbounded.lp",
                            "Minimize\n obj: - 0.5 x0 - 2 x1\nSubject To\n"
                            " c0: 0.5 x0 <= 5\n c1: x0 + 2 x1 >= 2\nEnd\n")},
       "UNKNOWN"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = run_program(c.args);
    EXPECT_EQ(run.exit_status, 2) << c.status << run.err;
    EXPECT_EQ(run.err, "");
    const json doc = printed(run);
    EXPECT_EQ(doc.at("status"), c.status);
    EXPECT_TRUE(doc.contains("verification_certificate") && doc.contains("options") &&
                doc.contains("verification_evidence"));
  }
}

TEST(SolveCommand, IntegerModelEvidence) {
  Files files;
  const ProgramRun run = run_program({"solve", files.milp});
  const json doc = printed(run);
  EXPECT_EQ(run.exit_status, doc.at("status") == "OPTIMAL" ? 0 : 2);
  EXPECT_EQ(doc.at("verification_evidence").at("scope"),
            "incumbent feasibility; tree bound is solver telemetry");
  EXPECT_EQ(doc.at("verification_evidence").at("tree_optimality_replayed"), false);
}

TEST(SolveCommand, FilesHoldWhatWasPrinted) {
  Files files;
  const std::string certificate = files.dir.file("certificate.json");
  const std::string document = files.dir.file("result.json");
  write_file(document, "an older result that is replaced\n");
  const ProgramRun run =
      run_program({"solve", files.lp, "--certificate-out", certificate, "--json-out", document});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(read_file(document), run.out);
  const json doc = printed(run);
  EXPECT_EQ(read_file(certificate), doc.at("verification_certificate").dump(2) + "\n");

  // The aliases write the same files.
  const ProgramRun again =
      run_program({"solve", files.lp, "--certificate", certificate, "--solution-out", document});
  ASSERT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(read_file(document), again.out);
}

TEST(SolveCommand, FailedWritesPrintNothing) {
  Files files;
  const std::string missing_dir = files.dir.file("no/such/dir/file.json");
  const std::string document = files.dir.file("result.json");
  const std::string certificate = files.dir.file("certificate.json");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Whichever output fails, the other one is not replaced either: both
  // earlier files stay as they were.
  const Case cases[] = {
      {{"--certificate-out", missing_dir, "--json-out", document}, "Cannot write certificate"},
      {{"--certificate-out", "/dev/full", "--json-out", document}, "Cannot write certificate"},
      {{"--certificate-out", certificate, "--json-out", missing_dir}, "Cannot write " + missing_dir},
      {{"--certificate-out", certificate, "--json-out", "/dev/full"}, "Cannot write /dev/full"},
      {{"--certificate-out", certificate, "--json-out", files.dir.path.string()},
       "Cannot write " + files.dir.path.string()},
      // Both fail (the files are written at the same time): the first one's
      // failure is the one reported.
      {{"--certificate-out", missing_dir, "--json-out", files.dir.path.string()},
       "Cannot write certificate"},
  };
  for (const auto& c : cases) {
    write_file(document, "earlier document");
    write_file(certificate, "earlier certificate");
    std::vector<std::string> args{"solve", files.lp};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expect_failure(run_program(args), c.message, c.message);
    EXPECT_EQ(read_file(certificate), "earlier certificate") << c.message;
    EXPECT_EQ(read_file(document), "earlier document") << c.message;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.dir.path),
                            std::filesystem::directory_iterator()),
              5)
        << "no temporary file left: " << c.message;
  }
}

// A name that is not UTF-8 (bytes straight from the model file) costs
// neither the document nor the certificate: both write U+FFFD for it, and
// the certificate checks against the model as read.
TEST(SolveCommand, NamesThatAreNotUtf8KeepTheResult) {
  Files files;
  const std::string mps = write_file(files.dir.path / "latin1.mps",
                                     "NAME m\nROWS\n N obj\n L r\xe9\nCOLUMNS\n x\xff obj -1 "
                                     "r\xe9 1\nRHS\n B r\xe9 4\nENDATA\n")
                              .string();
  const std::string certificate = files.dir.file("certificate.json");
  const std::string document = files.dir.file("result.json");
  const ProgramRun run =
      run_program({"solve", mps, "--certificate-out", certificate, "--json-out", document});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const json doc = printed(run);
  EXPECT_EQ(doc.at("model").at("variable_names"), json({"x\xef\xbf\xbd"}));
  EXPECT_EQ(read_file(document), run.out);
  const Model model = read_model(mps);
  const json report = json::parse(verify_certificate_json(model, read_file(certificate)));
  EXPECT_EQ(report.at("valid"), true) << report.dump();
  const Result back = read_solution(model, document, true);
  EXPECT_EQ(back.status, "OPTIMAL");
}

TEST(SolveCommand, FailedPrintIsAnError) {
  Files files;
  testing::ProgramCall call;
  call.args = {"solve", files.lp};
  call.stdout_file = "/dev/full";
  const ProgramRun run = run_program(call);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "{\"message\":\"Cannot write standard output\",\"status\":\"ERROR\"}\n");
}

TEST(SolveCommand, DryRunPrintsTheAnalysisOnly) {
  Files files;
  const std::string document = files.dir.file("result.json");
  const ProgramRun run =
      run_program({"solve", files.qp, "--dry-run", "--warm-start", files.dir.file("absent.json"),
                   "--json-out", document, "--scaling-passes", "7", "--time-limit", "2.5"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const json report = printed(run);
  EXPECT_EQ(report.at("problem_class"), "QP");
  EXPECT_EQ(report.at("mode"), "auto");
  EXPECT_EQ(report.at("model").at("variables"), 2);
  EXPECT_EQ(report.at("configuration").at("scaling_passes"), 7);
  EXPECT_EQ(report.at("configuration").at("time_limit_seconds"), 2.5);
  EXPECT_FALSE(report.contains("status"));
  EXPECT_FALSE(std::filesystem::exists(document));

  expect_failure(run_program({"solve", files.qp, "--dry-run", "--primal-weight", "odd"}),
                 "Unknown primal weight controller", "dry run with a bad word");
}

TEST(SolveCommand, WarmStartFromAnEarlierDocument) {
  Files files;
  const std::string document = files.dir.file("result.json");
  ASSERT_EQ(run_program({"solve", files.lp, "--json-out", document}).exit_status, 0);
  const ProgramRun warm = run_program({"solve", files.lp, "--warm-start", document});
  EXPECT_EQ(warm.exit_status, 0) << warm.err;
  EXPECT_EQ(printed(warm).at("status"), "OPTIMAL");

  const std::string other = files.dir.file("other.json");
  ASSERT_EQ(run_program({"solve", files.qp, "--json-out", other}).exit_status, 0);
  expect_failure(run_program({"solve", files.lp, "--warm-start", other}),
                 "Solution/model fingerprint mismatch; parametric solves require "
                 "--allow-model-change",
                 "another model");
  expect_failure(run_program({"solve", files.lp, "--warm-start", other, "--allow-model-change"}),
                 "Warm-start row/variable names or ordering mismatch", "other names");
  // A warm start that cannot be opened says so.
  const std::string absent = files.dir.file("x");
  expect_failure(run_program({"solve", files.lp, "--warm-start", absent}),
                 "Cannot open solution: " + absent, "missing file");
  expect_failure(run_program({"solve", files.lp, "--warm-start", files.dir.path.string()}),
                 "Cannot open solution: " + files.dir.path.string(), "directory");
}

// A balanced-enough transportation LP with `sources` supplies and `sinks`
// demands, written as an LP file. PDHG needs some thousands of iterations
// for the 3 x 4 one at a tight tolerance; the simplex needs a few hundred
// pivots for the 20 x 20 one and some ten thousand for the 200 x 200 one.
std::string transport_lp(int sources, int sinks) {
  std::string text = "Minimize\n obj:";
  for (int s = 0; s < sources; ++s)
    for (int d = 0; d < sinks; ++d)
      text += " + " + std::to_string(1 + (s * 7 + d * 3 + s * d * 31) % 97) + " x" +
              std::to_string(s) + "_" + std::to_string(d);
  text += "\nSubject To\n";
  int demand_total = 0;
  for (int d = 0; d < sinks; ++d) demand_total += 15 + d * 7 % 9;
  for (int s = 0; s < sources; ++s) {
    text += " s" + std::to_string(s) + ":";
    for (int d = 0; d < sinks; ++d) text += " + x" + std::to_string(s) + "_" + std::to_string(d);
    text += " <= " + std::to_string(demand_total / sources + 5 + s * 13 % 11) + "\n";
  }
  for (int d = 0; d < sinks; ++d) {
    text += " d" + std::to_string(d) + ":";
    for (int s = 0; s < sources; ++s) text += " + x" + std::to_string(s) + "_" + std::to_string(d);
    text += " >= " + std::to_string(15 + d * 7 % 9) + "\n";
  }
  return text + "End\n";
}

// The integer program max sum x_i subject to sum 2 x_i <= n over n binaries,
// n odd: every relaxation keeps the bound n/2 until many columns are fixed,
// so the search without cuts needs some hundred nodes for n = 9 and runs
// for ages for n = 41.
std::string odd_knapsack_lp(int n) {
  std::string objective = "Maximize\n obj:", row = "Subject To\n c:", binaries = "Binary\n";
  for (int i = 0; i < n; ++i) {
    const std::string x = " x" + std::to_string(i);
    objective += " +" + x;
    row += " + 2" + x;
    binaries += x;
  }
  return objective + "\n" + row + " <= " + std::to_string(n) + "\n" + binaries + "\nEnd\n";
}

// Starts the program and kills it (SIGKILL) `delay` after its start, or,
// when `first_file` is not empty, `delay` after that file first exists (the
// program may end before either).
void run_and_kill(const std::vector<std::string>& args, std::chrono::microseconds delay,
                  const std::string& first_file = "") {
  std::vector<char*> argv;
  std::string program = testing::program_path();
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (!first_file.empty()) {
    while (!std::filesystem::exists(first_file) && ::waitpid(child, &status, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
}

// Each checkpointing engine killed at random moments: whatever checkpoint is
// on disk then is whole, and resuming from it reaches the answer of an
// uninterrupted run. A row per engine.
TEST(SolveCommand, KilledRunsLeaveWholeResumableCheckpoints) {
  Files files;
  const std::string small =
      write_file(files.dir.path / "transport.lp", transport_lp(3, 4)).string();
  const std::string medium =
      write_file(files.dir.path / "transport20.lp", transport_lp(20, 20)).string();
  const std::string integer =
      write_file(files.dir.path / "knapsack9.lp", odd_knapsack_lp(9)).string();
  struct Engine {
    const char* label;
    const std::string& model;
    std::vector<std::string> options;
    const char* schema;
  };
  const Engine engines[] = {
      {"pdhg", small, {"--method", "pdhg", "--checkpoint-nodes", "25"}, "movarek-continuous-1"},
      {"portfolio",
       small,
       {"--method", "concurrent", "--threads", "1", "--checkpoint-nodes", "25"},
       "pelmorix-portfolio-1"},
      {"simplex", medium, {"--method", "simplex", "--checkpoint-nodes", "1"}, "pelmorix-simplex-1"},
      {"barrier", small, {"--method", "barrier", "--checkpoint-nodes", "1"}, "pelmorix-barrier-1"},
      {"branch-and-cut", integer, {"--checkpoint-nodes", "1"}, "movarek-tree-1"},
  };
  std::mt19937 random(20240613);
  for (const Engine& engine : engines) {
    std::vector<std::string> args = {"solve", engine.model, "--tol", "1e-9"};
    args.insert(args.end(), engine.options.begin(), engine.options.end());
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun whole = run_program(args);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_EQ(whole.exit_status, 0) << engine.label << whole.err;
    const double optimum = printed(whole).at("objective").get<double>();

    // Half the kills land at any moment of a run as long as an uninterrupted
    // one (some before the first checkpoint, leaving nothing to resume), half
    // at such a moment after the first checkpoint appeared, however slowly
    // a loaded machine gets there.
    int resumes = 0;
    for (int round = 0; round < 12; ++round) {
      const testing::TempDir dir{"killed"};
      const std::string checkpoint = dir.file("ck.json");
      std::vector<std::string> checkpointed = args;
      checkpointed.insert(checkpointed.end(), {"--checkpoint-out", checkpoint});
      std::uniform_int_distribution<long> moment(0, span.count());
      run_and_kill(checkpointed, std::chrono::microseconds(moment(random)),
                   round % 2 == 0 ? "" : checkpoint);
      if (!std::filesystem::exists(checkpoint)) continue;  // killed before the first one
      const json document = json::parse(read_file(checkpoint));
      EXPECT_EQ(document.at("schema"), engine.schema) << engine.label;
      ++resumes;
      if (document.contains("children")) {
        for (const auto& child : document.at("children")) {
          EXPECT_TRUE(json::parse(read_file(dir.file(child.get<std::string>()))).is_object())
              << engine.label << " " << child;
        }
      }
      std::vector<std::string> resumed = args;
      resumed.insert(resumed.end(), {"--resume", checkpoint});
      const ProgramRun again = run_program(resumed);
      ASSERT_EQ(again.exit_status, 0) << engine.label << " round " << round << again.err;
      EXPECT_NEAR(printed(again).at("objective").get<double>(), optimum,
                  1e-6 * (1 + std::fabs(optimum)))
          << engine.label << " round " << round;
    }
    EXPECT_GE(resumes, 6) << engine.label;
  }
}

// Ctrl-C during each engine: the solve ends "INTERRUPTED" and still writes its
// result document and certificate. A row per engine (the session command has
// its own test).
TEST(SolveCommand, CtrlCEndsTheSolveWithItsDocuments) {
  Files files;
  // The simplex ends at an optimal basis whatever the tolerance: on this
  // model it needs some ten thousand pivots (seconds even in an optimised
  // build), far more than the moment it takes the interrupt to arrive.
  const std::string large =
      write_file(files.dir.path / "transport200.lp", transport_lp(200, 200)).string();
  // Some 10^11 nodes without cuts: the search runs until it is interrupted.
  const std::string integer =
      write_file(files.dir.path / "knapsack41.lp", odd_knapsack_lp(41)).string();
  struct Engine {
    const char* label;
    const std::string& model;
    std::vector<std::string> options;
    const char* progress = "iter=";  // a line on standard error once the engine runs
    const char* tol = "1e-300";
  };
  const Engine engines[] = {
      {"pdhg", files.lp, {"--method", "pdhg"}},
      // The automatic road: the simplex first, then the recovery by PDHG;
      // the interrupt may land in either or between the two.
      {"auto", files.lp, {}},
      {"portfolio", files.lp, {"--method", "concurrent", "--threads", "2"}},
      {"simplex", large, {"--method", "simplex"}},
      {"barrier", files.lp, {"--method", "barrier"}},
      // Its relaxations must verify for the search to go on, so an ordinary
      // tolerance; the node limit is lifted instead.
      {"branch-and-cut", integer, {"--node-limit", "1000000000000"}, "node=", "1e-6"},
  };
  for (const Engine& engine : engines) {
    const std::string certificate = files.dir.file(std::string(engine.label) + "-certificate.json");
    const std::string document = files.dir.file(std::string(engine.label) + "-result.json");
    // A tolerance no iterate reaches keeps PDHG and the barrier running until
    // they are interrupted; the progress lines on standard error ("iter=",
    // "simplex_iter=", "barrier_iter=") show that the engine has started.
    testing::ProgramCall call;
    call.args = {"solve", engine.model, "--tol", engine.tol, "--iterations", "1000000000000",
                 "--time-limit", "600", "--verbose", "--certificate-out", certificate,
                 "--json-out", document};
    call.args.insert(call.args.end(), engine.options.begin(), engine.options.end());
    call.interrupt_on_err = engine.progress;
    call.interrupts = 2;
    call.timeout_seconds = 300;
    const ProgramRun run = run_program(call);
    ASSERT_FALSE(run.timed_out) << engine.label;
    EXPECT_EQ(run.term_signal, 0) << engine.label;
    EXPECT_EQ(run.exit_status, 2) << engine.label << run.err;
    const json doc = printed(run);
    EXPECT_EQ(doc.at("status"), "INTERRUPTED") << engine.label;
    EXPECT_EQ(read_file(document), run.out) << engine.label;
    EXPECT_EQ(read_file(certificate), doc.at("verification_certificate").dump(2) + "\n")
        << engine.label;
  }
}

TEST(SolveCommand, TheTimeLimitEndsABarrierFactorisationAndTheProgram) {
  // The first factorisation takes some twenty seconds in an optimised build;
  // the solve ends at its limit, and the program exits with the documents
  // while the abandoned factorisation still runs.
  Files files;
  const std::string model = files.dir.file("fill10000.mps");
  write_model(testing::random_fill_lp(10000, 1.0), model);
  const auto begin = std::chrono::steady_clock::now();
  const ProgramRun run =
      run_program({"solve", model, "--method", "barrier", "--time-limit", "0.3"});
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(run.term_signal, 0);
  EXPECT_EQ(run.exit_status, 2) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(printed(run).at("status"), "TIME_LIMIT");
  EXPECT_LT(waited.count(), 5.0);
}

TEST(SolveCommand, StreamedTextsAreTheTreeBuiltDocumentsExtended) {
  // The document is the result document with the command line's members
  // added and the certificate embedded; taking those members out again must
  // leave the tree-built result document, and the embedded certificate must
  // be the tree-built certificate, each to the byte.
  Files files;
  std::vector<std::string> paths = {files.lp, files.qp, files.milp};
  if (!testing::data_dir().empty())
    for (const char* name : {"netlib/afiro.mps", "netlib/sc50b.mps", "maros/hs21.qps", "lp/ds_exmip1.lp"})
      if (std::filesystem::exists(testing::data_dir() / name))
        paths.push_back((testing::data_dir() / name).string());
  for (const std::string& path : paths) {
    const Model model = read_model(path);
    Options options;
    options.method = "pdhg";
    options.iteration_limit = 300;
    const Result result = solve(model, options);
    const SolveTexts texts = solve_texts(model, result, options, 0.25);

    json doc = json::parse(texts.document);
    EXPECT_EQ(doc.dump(2) + "\n", texts.document) << path;
    EXPECT_EQ(texts.certificate, testing::tree::certificate_json(model, result, options) + "\n")
        << path;
    EXPECT_EQ(doc.at("verification_certificate").dump(2) + "\n", texts.certificate) << path;
    for (const char* added : {"options", "verification_evidence", "verification_certificate"})
      doc.erase(added);
    for (const char* added : {"parse_seconds", "end_to_end_seconds"}) doc["performance"].erase(added);
    for (const char* added : {"requested_method", "automatic", "configuration"})
      doc["selection"].erase(added);
    EXPECT_EQ(doc.dump(2), testing::tree::result_json(model, result)) << path;
  }
}

}  // namespace
}  // namespace movarek
