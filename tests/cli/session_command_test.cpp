#include "cli/session_command.hpp"

#include <signal.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "cli/cli_fixtures.hpp"
#include "cli/frame.hpp"
#include "movarek/formats.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::lines_of;
using testing::RunningProgram;
using testing::TempDir;

// Parses an output line and checks that it is compact with sorted keys.
json compact(const std::string& line) {
  const json value = json::parse(line);
  EXPECT_EQ(value.dump(), line);
  return value;
}

json error(const std::string& message) { return {{"message", message}, {"status", "ERROR"}}; }

const std::string kParseError = "[json.exception.parse_error.101] parse error at line 1, column ";

struct SessionFiles {
  TempDir dir{"session-command"};
  std::string lp = testing::write_file(dir.path / "small.lp", testing::kSmallLp).string();
  json ready = {{"fingerprint", read_model(lp).fingerprint()}, {"status", "READY"}};
};

// One script through the program: the ready line first, then one line per
// request line, answers and error lines alike, the session going on after
// every error. The last line has no line end.
TEST(SessionCommand, AnswersEveryLineInTurn) {
  SessionFiles files;
  const std::string script =
      "{\"action\":\"solve\",\"method\":\"pdhg\",\"tol\":1e-9}\n"
      "{\"action\":\"solve\",\"method\":\"pdhg\",\"tol\":1e-9}\n"
      "\n"
      "  \t \n"
      "[1,2]\n"
      "{\"action\":5}\n"
      "{\"method\":\"pdhg\"}\n"
      "{\"action\":\"solve\",\"presolve\":false}\n"
      "{\"action\":\"frobnicate\"}\n"
      "{\"action\":\"solve\"} {\"action\":\"solve\"}\n"
      "{\"action\":\"solve\"} // why\n"
      "{\"action\":\"update\",\"variables\":{\"x\":{\"ub\":1}}}\r\n"
      "{\"action\":\"solve\",\"warm_start\":false}";
  RunningProgram program({"session", files.lp});
  ASSERT_TRUE(program.write(script));
  const auto run = program.finish();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.back(), '\n');
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 14u) << run.out;
  EXPECT_EQ(compact(lines[0]), files.ready);

  const json cold = compact(lines[1]);
  const json warm = compact(lines[2]);
  for (const json* answer : {&cold, &warm}) {
    EXPECT_EQ(answer->at("status"), "OPTIMAL");
    EXPECT_NEAR(answer->at("objective").get<double>(), testing::kSmallLpOptimum, 1e-6);
    EXPECT_EQ(answer->at("session"),
              json({{"model_retained", true}, {"warm_start_requested", true}}));
    EXPECT_TRUE(answer->contains("verification_certificate"));
  }
  // The second solve starts from the first one's optimum.
  EXPECT_LT(warm.at("performance").at("iterations"), cold.at("performance").at("iterations"));

  const std::string type = "[json.exception.type_error.";
  const json errors[] = {
      error(kParseError + "1: syntax error while parsing value - unexpected end of input; "
                          "expected '[', '{', or a literal"),
      error(kParseError + "5: syntax error while parsing value - unexpected end of input; "
                          "expected '[', '{', or a literal"),
      error(type + "306] cannot use value() with array"),
      error(type + "302] type must be string, but is number"),
      error("[json.exception.out_of_range.403] key 'action' not found"),
      error("Unknown session setting: presolve"),
      error("Unknown session action"),
      error(kParseError + "20: syntax error while parsing value - unexpected '{'; expected end "
                          "of input"),
      error(kParseError + "20: syntax error while parsing value - invalid literal; last read: "
                          "'\"solve\"} /'; expected end of input"),
  };
  for (std::size_t i = 0; i < std::size(errors); ++i)
    EXPECT_EQ(compact(lines[3 + i]), errors[i]) << i;

  const json updated = compact(lines[12]);
  EXPECT_EQ(updated.at("status"), "UPDATED");
  EXPECT_NE(updated.at("fingerprint"), files.ready.at("fingerprint"));
  // Maximise x + y with x <= 1 as well: optimum 2.5 at (1, 1.5).
  const json last = compact(lines[13]);
  EXPECT_EQ(last.at("session").at("warm_start_requested"), false);
  EXPECT_EQ(last.at("status"), "OPTIMAL");
  EXPECT_NEAR(last.at("objective").get<double>(), 2.5, 1e-5);
}

TEST(SessionCommand, EndsAtEndOfInputOrAtClose) {
  SessionFiles files;
  {
    RunningProgram program({"session", files.lp});
    const auto run = program.finish();
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, files.ready.dump() + "\n");
  }
  {
    // Nothing is answered for the close request or read after it.
    RunningProgram program({"session", files.lp});
    program.write(
        "{\"action\":\"update\"}\n{\"action\":\"close\",\"extra\":[1]}\n{\"action\":\"update\"}\n"
        "not even JSON\n");
    const auto run = program.finish();
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(compact(lines[1]).at("status"), "UPDATED");
  }
  {
    // The program stops reading without waiting for the end of its input.
    RunningProgram program({"session", files.lp});
    ASSERT_EQ(program.read_line(), files.ready.dump());
    program.write("{\"action\":\"close\"}\n");
    const auto run = program.finish(60);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
  }
}

TEST(SessionCommand, ModelErrorsEndTheCommandBeforeTheReadyLine) {
  SessionFiles files;
  const std::string missing = files.dir.file("missing.lp");
  testing::expect_failure(testing::run_program({"session", missing}),
                          "Cannot open model: " + missing, "missing model");
  const std::string invalid =
      testing::write_file(files.dir.path / "bad.lp",
                          "Minimize\n obj: x\nBounds\n x >= 2\n x <= 1\nEnd\n")
          .string();
  testing::expect_failure(testing::run_program({"session", invalid}), "Invalid bounds for x",
                          "invalid model");
}

// Lines the parser must not hold or recurse on, and bytes it cannot quote:
// each gets one error line and the session goes on.
TEST(SessionCommand, HostileLinesGetAnErrorLineEach) {
  SessionFiles files;
  const std::string oversized =
      "{\"action\":\"update\",\"pad\":\"" + std::string(kSessionLineLimit, 'a') + "\"}\n";
  const std::string deep = std::string(100000, '[') + "\n";
  const std::string not_utf8 = "{\"action\":\"\xff\xfe\"}\n";
  RunningProgram program({"session", files.lp});
  ASSERT_TRUE(program.write(oversized + "{\"action\":\"update\"}\n" + deep + not_utf8 +
                            "{\"action\":\"update\"}\n"));
  const auto run = program.finish();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 6u) << run.out.substr(0, 2000);
  EXPECT_EQ(compact(lines[1]), error("Session line exceeds 64 MiB limit"));
  EXPECT_EQ(compact(lines[2]).at("status"), "UPDATED");
  EXPECT_EQ(compact(lines[3]), error("Request nesting deeper than 64 levels"));
  EXPECT_EQ(compact(lines[4]),
            error(kParseError + "12: syntax error while parsing value - invalid string: "
                                "ill-formed UTF-8 byte; last read: '\"\uFFFD'"));
  EXPECT_EQ(compact(lines[5]).at("status"), "UPDATED");
}

// A line of exactly the limit reaches the parser; one byte more does not,
// also as the last line without a line end.
TEST(SessionCommand, LineLimitIsExact) {
  SessionFiles files;
  std::string text(2 * kSessionLineLimit + 2, 'x');
  text[kSessionLineLimit] = '\n';
  std::istringstream in(std::move(text));
  std::ostringstream out;
  run_session(files.lp, in, out);
  EXPECT_EQ(out.str(),
            files.ready.dump() + "\n" +
                error_line(kParseError + "1: syntax error while parsing value - invalid literal; "
                                         "last read: 'x'") +
                error_line("Session line exceeds 64 MiB limit"));
}

// Error answers quote a megabyte key, number or name of a request by its
// first 80 bytes, as every other message quotes what it refuses.
TEST(SessionCommand, ErrorAnswersQuoteExcerpts) {
  SessionFiles files;
  const std::string huge(1 << 20, '7');
  const std::string quoted = huge.substr(0, 80) + "...";
  struct Case {
    std::string request;
    std::string message;
  };
  const Case cases[] = {
      {"{\"action\":\"solve\",\"" + huge + "\":1}", "Unknown session setting: " + quoted},
      {"{\"action\":\"solve\",\"tol\":" + huge + "}",
       "[json.exception.out_of_range.406] number overflow parsing '" + quoted + "'"},
      {"{\"action\":\"update\",\"rows\":{\"" + huge + "\":{\"lb\":1}}}",
       "Unknown model name: " + quoted},
  };
  std::string script;
  std::string expected = files.ready.dump() + "\n";
  for (const Case& c : cases) {
    script += c.request + "\n";
    expected += error_line(c.message);
  }
  std::istringstream in(script);
  std::ostringstream out;
  run_session(files.lp, in, out);
  EXPECT_EQ(out.str(), expected);
}

// Ctrl-C ends the running solve "INTERRUPTED" with its whole answer; the
// session goes on and the next solve runs untouched.
TEST(SessionCommand, InterruptStopsOnlyTheRunningSolve) {
  // No solve reaches a tolerance of 1e-300: this one runs until it is stopped.
  SessionFiles files;
  RunningProgram program({"session", files.lp});
  ASSERT_TRUE(program.read_line().has_value());
  program.write(
      "{\"action\":\"solve\",\"method\":\"pdhg\",\"tol\":1e-300,\"iterations\":1e15,"
      "\"time_limit\":120}\n");
  // Interrupts keep coming until the answer is out: one that lands before the
  // solve starts is cleared by it. The first waits a little, so that it most
  // likely finds the iterations running rather than presolve.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::optional<std::string> stopped;
  for (int tries = 0; tries < 1200 && !stopped; ++tries) {
    program.signal(SIGINT);
    stopped = program.read_line(0.1);
  }
  ASSERT_TRUE(stopped.has_value());
  const json interrupted = compact(*stopped);
  EXPECT_EQ(interrupted.at("status"), "INTERRUPTED");
  // The answer is still the whole result document with its certificate; only
  // a stop during presolve (a slow start under load) has no candidate yet.
  if (interrupted.at("message") == "Stopped during presolve/scaling before iteration work")
    EXPECT_TRUE(interrupted.at("primal").empty());
  else
    EXPECT_EQ(interrupted.at("primal").size(), 2u);
  EXPECT_EQ(interrupted.at("verification_certificate").at("termination_status"), "INTERRUPTED");

  program.write("{\"action\":\"solve\",\"method\":\"pdhg\",\"tol\":1e-300,\"iterations\":300}\n");
  const auto next = program.read_line(120);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(compact(*next).at("status"), "ITERATION_LIMIT");
  const auto run = program.finish();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace movarek
