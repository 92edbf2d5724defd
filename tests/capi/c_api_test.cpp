#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_fixtures.hpp"
#include "cli/session_command.hpp"
#include "movarek/movarek.h"

namespace movarek {
namespace {

using nlohmann::json;
using testing::TempDir;

// Runs body on a thread of its own, whose error text starts empty.
template <class Body>
void on_new_thread(Body body) {
  std::thread thread(body);
  thread.join();
}

class CInterfaceTest : public ::testing::Test {
 protected:
  TempDir dir{"c-api"};
  std::string lp = testing::write_file(dir.path / "small.lp", testing::kSmallLp).string();
};

TEST_F(CInterfaceTest, VersionAndTwins) {
  EXPECT_EQ(movarek_abi_version(), 1);
  EXPECT_EQ(pelmorix_abi_version(), 1);
  on_new_thread([&] {
    EXPECT_STREQ(movarek_last_error(), "");
    EXPECT_EQ(pelmorix_open(nullptr), nullptr);
    EXPECT_STREQ(pelmorix_last_error(), "Null model path");
    EXPECT_EQ(pelmorix_last_error(), movarek_last_error());
    movarek_session* session = pelmorix_open(lp.c_str());
    ASSERT_NE(session, nullptr);
    EXPECT_STREQ(movarek_last_error(), "");
    const char* answer = pelmorix_request(session, "{\"action\":\"update\"}");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(json::parse(answer).at("status"), "UPDATED");
    pelmorix_close(session);
    pelmorix_close(nullptr);
    movarek_close(nullptr);
  });
}

TEST_F(CInterfaceTest, OpenFailures) {
  const std::string missing = dir.file("missing.lp");
  const std::string wrong_kind = testing::write_file(dir.path / "m.txt", "x").string();
  const std::string invalid =
      testing::write_file(dir.path / "bad.lp", "Minimize\n obj: x\nBounds\n x >= 2\n x <= 1\nEnd\n")
          .string();
  const std::pair<std::string, std::string> cases[] = {
      {missing, "Cannot open model: " + missing},
      {wrong_kind, "Supported formats: .mps .qps .lp .json"},
      {invalid, "Invalid bounds for x"},
  };
  for (const auto& [path, message] : cases) {
    EXPECT_EQ(movarek_open(path.c_str()), nullptr) << path;
    EXPECT_EQ(movarek_last_error(), message);
  }
  movarek_session* session = movarek_open(lp.c_str());
  EXPECT_STREQ(movarek_last_error(), "");
  movarek_close(session);
}

// A failed request returns null with its message and keeps the last
// answer's text where it was; a successful one clears the error text.
TEST_F(CInterfaceTest, RequestsAndTheAnswerText) {
  movarek_session* session = movarek_open(lp.c_str());
  ASSERT_NE(session, nullptr);
  const char* solved = movarek_request(session, " {\"action\":\"solve\",\"tol\":1e-7}\n");
  ASSERT_NE(solved, nullptr) << movarek_last_error();
  const std::string text = solved;
  const json answer = json::parse(text);
  EXPECT_EQ(answer.dump(), text);  // compact, keys sorted
  EXPECT_EQ(answer.at("status"), "OPTIMAL");
  EXPECT_EQ(answer.at("session").at("warm_start_requested"), true);

  const std::string parse = "[json.exception.parse_error.101] parse error at line 1, column ";
  const std::string huge(1 << 20, '7');
  const std::string quoted = huge.substr(0, 80) + "...";
  const std::pair<std::string, std::string> failures[] = {
      {"[\"solve\"]", "[json.exception.type_error.304] cannot use at() with array"},
      {"{\"action\":\"update\"} {\"action\":\"update\"}",
       parse + "21: syntax error while parsing value - unexpected '{'; expected end of input"},
      {"{\"action\":\"solve\",\"tol\":true}",
       "[json.exception.type_error.302] type must be number, but is boolean"},
      {"{\"action\":\"solve\",\"threads\":1e10}", "Session setting out of range: threads"},
      {"{\"action\":\"solve\",\"threads\":4294967297}", "Session setting out of range: threads"},
      {"{\"action\":\"frobnicate\",\"zz\":1,\"aa\":2}", "Unknown session setting: aa"},
      {"{\"action\":\"solve\",\"" + huge + "\":1}", "Unknown session setting: " + quoted},
      {"{\"action\":\"solve\",\"tol\":" + huge + "}",
       "[json.exception.out_of_range.406] number overflow parsing '" + quoted + "'"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
       "Request nesting deeper than 64 levels"},
  };
  for (const auto& [request, message] : failures) {
    EXPECT_EQ(movarek_request(session, request.c_str()), nullptr) << request.substr(0, 100);
    EXPECT_EQ(movarek_last_error(), message);
    EXPECT_EQ(solved, text) << "the last answer stays readable";
  }
  EXPECT_EQ(movarek_request(session, nullptr), nullptr);
  EXPECT_STREQ(movarek_last_error(), "Null session or request");
  EXPECT_EQ(movarek_request(nullptr, "{\"action\":\"solve\"}"), nullptr);
  EXPECT_STREQ(movarek_last_error(), "Null session or request");
  EXPECT_EQ(solved, text);

  const char* updated = movarek_request(session, "{\"action\":\"update\"}");
  ASSERT_NE(updated, nullptr);
  EXPECT_STREQ(movarek_last_error(), "");
  EXPECT_EQ(json::parse(updated).at("status"), "UPDATED");
  movarek_close(session);
}

// A long message keeps its first 2047 bytes, less a UTF-8 character that
// the cut would split. (A request's keys, numbers and names are quoted as
// excerpts; the host's own model path is quoted whole.)
TEST_F(CInterfaceTest, ErrorTextIsCutTo2047BytesAtACharacterBoundary) {
  const std::string prefix = "Cannot open model: ";  // 19 bytes
  struct Case {
    std::size_t before;     // ASCII bytes of the path before the character
    const char* character;  // then this character, then more ASCII bytes
    std::size_t kept;
  };
  const Case cases[] = {
      {2981, "", 2047},
      {2025, "\xe2\x82\xac", 2047},      // ends exactly at the cut
      {2026, "\xe2\x82\xac", 2045},      // two of its three bytes fit
      {2027, "\xe2\x82\xac", 2046},      // one of them fits
      {2027, "\xc3\xa9", 2046},
      {2025, "\xf0\x9d\x91\xa5", 2044},
  };
  for (const auto& c : cases) {
    const std::string path = std::string(c.before, 'n') + c.character + std::string(100, 'n');
    EXPECT_EQ(movarek_open(path.c_str()), nullptr);
    EXPECT_EQ(movarek_last_error(), (prefix + path).substr(0, c.kept)) << c.before;
  }
}

// A message that quotes a request's invalid byte is still valid UTF-8: the
// byte is written as U+FFFD, the text the session command writes.
TEST_F(CInterfaceTest, ErrorTextQuotingAnInvalidByteIsValidUtf8) {
  const std::string request = "{\"action\":\"update\",\"objective\":{\"q\xff\":1}}";
  movarek_session* session = movarek_open(lp.c_str());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(movarek_request(session, request.c_str()), nullptr);
  const std::string error = movarek_last_error();
  movarek_close(session);
  EXPECT_EQ(error.find('\xff'), std::string::npos) << error;
  EXPECT_NE(error.find("'\"q\xef\xbf\xbd'"), std::string::npos) << error;
  std::istringstream in(request + "\n");
  std::ostringstream out;
  run_session(lp, in, out);
  // The ready line, then the error line.
  const std::string lines = out.str();
  EXPECT_EQ(json::parse(lines.substr(lines.find('\n') + 1)).at("message"), error);
}

// Requests of several threads run one after the other; each thread reads
// only its own errors.
// Under the sanitizers an allocation that cannot be had ends the process
// instead of throwing.
#ifndef PELMORIX_SANITIZED
TEST_F(CInterfaceTest, ARequestBeyondMemorySaysSo) {
  // The request text takes 48 MiB of the 64 the child may add; parsing it
  // needs as much again.
  const std::string outcome = testing::describe_with_memory_limit(64 << 20, [&] {
    movarek_session* session = movarek_open(lp.c_str());
    if (session == nullptr) return std::string("open failed: ") + movarek_last_error();
    std::string request;
    request.reserve((48 << 20) + 64);
    request += "{\"action\":\"update\",\"note\":\"";
    request.append(48 << 20, 'x');
    request += "\"}";
    const char* answer = movarek_request(session, request.c_str());
    std::string seen = answer == nullptr ? movarek_last_error() : "answered";
    movarek_close(session);
    return seen;
  });
  EXPECT_EQ(outcome, "Out of memory in movarek_request");
}
#endif

TEST_F(CInterfaceTest, ThreadsKeepTheirOwnErrorText) {
  std::vector<std::thread> threads;
  std::vector<std::string> problems(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      movarek_session* session = movarek_open(lp.c_str());
      if (session == nullptr) {
        problems[t] = "open failed";
        return;
      }
      const std::string own = "thread_" + std::to_string(t);
      const std::string bad = "{\"action\":\"update\",\"rows\":{\"" + own + "\":{}}}";
      for (int round = 0; round < 5 && problems[t].empty(); ++round) {
        const char* answer = movarek_request(session, "{\"action\":\"solve\"}");
        if (answer == nullptr || json::parse(answer).at("status") != "OPTIMAL")
          problems[t] = "solve failed";
        if (movarek_request(session, bad.c_str()) != nullptr ||
            movarek_last_error() != "Unknown model name: " + own)
          problems[t] = std::string("wrong error text: ") + movarek_last_error();
      }
      movarek_close(session);
    });
  for (auto& thread : threads) thread.join();
  for (const auto& problem : problems) EXPECT_EQ(problem, "");
}

// Six sessions, each on a thread of its own and on its own model, live their
// whole life at once: open, solves by every method that fits the model (the
// concurrent one with engine threads of its own), the check of each answer's
// certificate, an update, close. Each answer is right for its own session.
// Under ThreadSanitizer (make test-thread) this shows whether the interface's
// lock, the per-thread error text and the solvers' threads share anything
// unguarded.
TEST_F(CInterfaceTest, SessionsOnSeveralThreadsAtOnce) {
  const std::string qp = testing::write_file(dir.path / "small.qps", testing::kSmallQp).string();
  struct Model {
    const std::string& path;
    double optimum;
    std::vector<const char*> methods;
  };
  const Model models[] = {
      {lp, testing::kSmallLpOptimum, {"auto", "simplex", "concurrent", "barrier", "pdhg"}},
      {qp, testing::kSmallQpOptimum, {"auto", "concurrent", "barrier", "pdhg"}},
  };
  std::vector<std::string> problems(6);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < problems.size(); ++t)
    threads.emplace_back([&, t] {
      const Model& model = models[t % 2];
      std::string& problem = problems[t];
      movarek_session* session = movarek_open(model.path.c_str());
      if (session == nullptr) {
        problem = std::string("open: ") + movarek_last_error();
        return;
      }
      for (std::size_t round = 0; round < 3 && problem.empty(); ++round) {
        const char* method = model.methods[(t + round) % model.methods.size()];
        const json request = {
            {"action", "solve"}, {"tol", 1e-7}, {"threads", 2}, {"method", method}};
        const char* solved = movarek_request(session, request.dump().c_str());
        if (solved == nullptr) {
          problem = std::string(method) + ": " + movarek_last_error();
          break;
        }
        const json answer = json::parse(solved);
        if (answer.at("status") != "OPTIMAL" ||
            std::fabs(answer.at("objective").get<double>() - model.optimum) > 1e-5)
          problem = std::string(method) + ": " + answer.at("status").get<std::string>() + " " +
                    answer.at("objective").dump();
        const json check = {{"action", "verify_certificate"},
                            {"certificate", answer.at("verification_certificate")}};
        const char* report = movarek_request(session, check.dump().c_str());
        if (report == nullptr || json::parse(report).at("valid") != true)
          problem = std::string(method) + ": certificate not valid";
        const char* updated = movarek_request(
            session, "{\"action\":\"update\",\"variables\":{\"x\":{\"lb\":0}}}");
        if (updated == nullptr || json::parse(updated).at("status") != "UPDATED")
          problem = std::string("update: ") + movarek_last_error();
      }
      movarek_close(session);
    });
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < problems.size(); ++t)
    EXPECT_EQ(problems[t], "") << "session " << t;
}

}  // namespace
}  // namespace movarek
