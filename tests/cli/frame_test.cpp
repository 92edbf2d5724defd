/*
 * Tests the top-level frame that runs every command. With no arguments it prints a 17-line usage
 * text and exits 0. Every failure it raises is checked in the order the frame meets it: model
 * path, model read, command word, option parsing and finally the solve entry's own checks. Error
 * lines are JSON objects whose message turns bytes that are not valid UTF-8 into U+FFFD. run_cli
 * writes to the streams it is given and returns 1 on failure.
 */
#include "cli/frame.hpp"

#include <sstream>

#include "cli/cli_fixtures.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::expect_failure;
using testing::lines_of;
using testing::run_program;
using testing::TempDir;

TEST(Frame, NoArgumentsPrintsTheUsageText) {
  // The usage text goes to standard output with exit status 0, not to standard error as a failure
  // would.
  const auto run = run_program(std::vector<std::string>{});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.back(), '\n');
  const auto lines = lines_of(run.out);
  // The 17 lines are the title, the command list, the solve header, and 14 indented continuation
  // lines (indices 3 to 16).
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0].rfind("PELMORIX 0.2 \u2014 ", 0), 0u);
  // The title must hold text after the version and dash prefix, not only the prefix.
  EXPECT_GT(lines[0].size(), std::string("PELMORIX 0.2 \u2014 ").size());
  EXPECT_EQ(lines[1],
            "Commands: solve MODEL, analyze MODEL, inspect MODEL, explain MODEL, session MODEL, "
            "verify MODEL SOLUTION, convert INPUT OUTPUT, devices");
  EXPECT_EQ(lines[2], "Solve: --device cpu|cuda|auto --tol 1e-6 --time-limit 60 --iterations 100000");
  // Each continuation line is indented seven spaces and starts either with an option or with the
  // halpern note.
  for (std::size_t i = 3; i < lines.size(); ++i)
    EXPECT_TRUE(lines[i].rfind("       --", 0) == 0 || lines[i].rfind("       halpern:", 0) == 0)
        << lines[i];
  EXPECT_EQ(lines[16], "       halpern: experimental CPU/CUDA LP, requires --no-adaptive");
}

// Every failure of the frame, in the order the frame meets them: the model
// path, the model read, the command word, then the options.
TEST(Frame, FailuresInOrder) {
  // The model is opened before the command word is checked, so "frobnicate" with no path, or with
  // a missing path, fails on the model first. Command words are case-sensitive. Values that parse
  // but break solver rules, such as tol 12 or threads 0, fail later with "Invalid solver options".
  // With two --method options the last one wins, so "fast" is reported.
  TempDir dir("frame");
  const std::string lp = testing::write_file(dir.path / "m.lp", testing::kSmallLp).string();
  const std::string missing = dir.file("missing.lp");
  const std::string wrong_kind = testing::write_file(dir.path / "m.txt", "x").string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"solve"}, "Model path required"},
      {{"frobnicate"}, "Model path required"},
      {{"session"}, "Model path required"},
      {{"session", missing}, "Cannot open model: " + missing},
      {{"session", wrong_kind, "ignored"}, "Supported formats: .mps .qps .lp .json"},
      {{"solve", missing}, "Cannot open model: " + missing},
      {{"frobnicate", missing}, "Cannot open model: " + missing},
      {{"solve", wrong_kind}, "Supported formats: .mps .qps .lp .json"},
      {{"frobnicate", lp}, "Unknown command: frobnicate"},
      {{"Solve", lp}, "Unknown command: Solve"},
      {{"analyze", lp, "--bogus"}, "Missing option value for --bogus"},
      {{"analyze", lp, "--bogus", "1"}, "Unsupported analyze option: --bogus"},
      {{"analyze", lp, "--device", "gpu"}, "Unknown device"},
      {{"analyze", lp, "--method", "fast"}, "Unknown method"},
      {{"analyze", lp, "--tol", "x"}, "Invalid value for --tol: x"},
      {{"analyze", lp, "--scaling", "unchecked"}, "Unknown scaling: use ruiz or combined"},
      {{"solve", lp, "--frobnicate"}, "Unknown option: --frobnicate"},
      {{"solve", lp, "--verbose", "yes"}, "Unknown option: yes"},
      {{"solve", lp, "--tol"}, "Missing option value for --tol"},
      {{"solve", lp, "--json-out"}, "Missing option value for --json-out"},
      {{"solve", lp, "--tol", "tight"}, "Invalid value for --tol: tight"},
      {{"solve", lp, "--time-limit", "1e999"}, "Value out of range for --time-limit: 1e999"},
      {{"solve", lp, "--threads", "4294967296"}, "Value out of range for --threads: 4294967296"},
      {{"solve", lp, "--check-every", "often"}, "Invalid value for --check-every: often"},
      {{"solve", lp, "--iterations", "99999999999999999999"},
       "Value out of range for --iterations: 99999999999999999999"},
      {{"solve", lp, "--node-limit", "none"}, "Invalid value for --node-limit: none"},
      // Numbers convert whole; words and ranges are the solve entry's to check.
      {{"solve", lp, "--tol", "12abc"}, "Invalid value for --tol: 12abc"},
      {{"solve", lp, "--tol", "12"}, "Invalid solver options"},
      {{"solve", lp, "--threads", "0"}, "Invalid solver options"},
      {{"solve", lp, "--method", "pdhg", "--method", "fast"},
       "Unknown method: use pdhg, halpern, rhpdhg or r2hpdhg"},
      {{"solve", lp, "--device", "gpu"}, "Unknown device"},
      {{"solve", lp, "--scaling", "weird"}, "Unknown scaling: use ruiz or combined"},
      {{"solve", lp, "--checkpoint-nodes", "0"}, "Checkpoint node interval must be positive"},
  };
  // The label joins the arguments with spaces so a failing case can be identified.
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    expect_failure(run_program(c.args), c.message, label);
  }
}

TEST(Frame, ErrorLineSurvivesBytesThatAreNotUtf8) {
  TempDir dir("frame-utf8");
  const std::string lp = testing::write_file(dir.path / "m.lp", testing::kSmallLp).string();
  // Each of the two bytes that are not valid UTF-8 becomes one U+FFFD in the reported option.
  expect_failure(run_program({"solve", lp, "--\xff\xfe"}), "Unknown option: --\uFFFD\uFFFD",
                 "invalid UTF-8 option");
  // A truncated multibyte sequence at the end of a message becomes a single U+FFFD, while valid
  // multibyte text passes through unchanged.
  EXPECT_EQ(error_line("caf\xc3"), "{\"message\":\"caf\uFFFD\",\"status\":\"ERROR\"}\n");
  EXPECT_EQ(error_line("\u00e9t\u00e9"), "{\"message\":\"\u00e9t\u00e9\",\"status\":\"ERROR\"}\n");
}

TEST(Frame, InProcessFrameWritesToTheGivenStreams) {
  std::ostringstream out, err;
  // run_cli returns 1 and writes the error line only to err; out stays empty.
  EXPECT_EQ(run_cli(std::vector<std::string>{"solve"}, out, err), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "{\"message\":\"Model path required\",\"status\":\"ERROR\"}\n");
}

}  // namespace
}  // namespace movarek
