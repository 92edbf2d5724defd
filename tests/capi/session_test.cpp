#include "movarek/session.hpp"

#include <cmath>
#include <limits>

#include "cli/cli_fixtures.hpp"
#include "movarek/stop.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::expect_error;
using testing::TempDir;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Maximise 2x + 3y with x + y <= 4, x + 3y <= 6 and x <= 3: optimum 9 at (3, 1).
constexpr const char* kPlan =
    "Maximize\n obj: 2 x + 3 y\nSubject To\n cap: x + y <= 4\n mix: x + 3 y <= 6\n"
    "Bounds\n x <= 3\nEnd\n";

class SessionTest : public ::testing::Test {
 protected:
  TempDir dir{"session"};
  std::string path = testing::write_file(dir.path / "plan.lp", kPlan).string();
  Session session{path};

  void TearDown() override { interrupted.store(0); }

  // The settings a solve ran with, as its certificate records them.
  static json configuration(const json& answer) {
    return answer.at("verification_certificate").at("configuration");
  }
};

TEST_F(SessionTest, StartsFromTheModelFileWithNothingRetained) {
  EXPECT_EQ(session.model.fingerprint(), read_model(path).fingerprint());
  EXPECT_EQ(session.last_result.status, "UNKNOWN");
  EXPECT_TRUE(session.last_result.primal.empty());
  EXPECT_FALSE(session.last_result.accuracy.finite);
  EXPECT_EQ(session.response, "");
  expect_error([&] { Session missing(dir.file("missing.lp")); },
               "Cannot open model: " + dir.file("missing.lp"));
}

TEST_F(SessionTest, SolveWithSessionDefaults) {
  const json answer = session.request({{"action", "solve"}});
  EXPECT_EQ(answer.at("status"), "OPTIMAL");
  EXPECT_NEAR(answer.at("objective").get<double>(), 9.0, 1e-4);  // the model's own sense
  EXPECT_EQ(answer.at("session"), json({{"model_retained", true}, {"warm_start_requested", true}}));
  const json config = configuration(answer);
  EXPECT_EQ(config.at("method"), "auto");
  EXPECT_EQ(config.at("solver_tolerance"), 1e-6);
  EXPECT_EQ(config.at("time_limit"), 60.0);
  EXPECT_EQ(config.at("threads"), 1);
  EXPECT_EQ(config.at("iteration_limit"), 100000);
  EXPECT_TRUE(config.at("presolve").get<bool>());
  EXPECT_EQ(answer.at("hardware").at("device"), "CPU");
  // The answer is the result document plus the two session members.
  json document = answer;
  document.erase("session");
  document.erase("verification_certificate");
  EXPECT_EQ(document, json::parse(result_json(session.model, session.last_result)));
  EXPECT_EQ(session.last_result.status, "OPTIMAL");
  EXPECT_EQ(session.last_result.primal.size(), 2u);
}

// Each setting converted as the request gives it, read back from the
// configuration the certificate records.
TEST_F(SessionTest, SolveSettingsConvert) {
  struct Case {
    json settings;
    const char* key;
    json expected;
  };
  const Case cases[] = {
      {{{"threads", true}}, "threads", 1},
      {{{"threads", 2.9}}, "threads", 2},
      {{{"threads", 3}}, "threads", 3},
      {{{"iterations", 250.7}}, "iteration_limit", 250},
      {{{"iterations", 1000}}, "iteration_limit", 1000},
      {{{"time_limit", 5}}, "time_limit", 5.0},
      {{{"time_limit", 7.5}}, "time_limit", 7.5},
      {{{"tol", 1e-7}}, "solver_tolerance", 1e-7},
      {{{"tol", 0.001}}, "solver_tolerance", 0.001},
      {{{"method", "pdhg"}}, "method", "pdhg"},
  };
  for (const auto& c : cases) {
    json request = c.settings;
    request["action"] = "solve";
    EXPECT_EQ(configuration(session.request(request)).at(c.key), c.expected) << request.dump();
  }
  const json hip = session.request({{"action", "solve"}, {"device", "hip"}});
  EXPECT_EQ(hip.at("status"), "UNSUPPORTED");
  EXPECT_EQ(hip.at("message"), "Requested GPU backend not compiled: hip");
}

// Every refusal, and that none of them changes the session. Key-table
// refusals come before the action check and the settings, in key order.
TEST_F(SessionTest, RefusalsLeaveTheSessionAsItWas) {
  session.request({{"action", "solve"}});
  const std::string fingerprint = session.model.fingerprint();
  const std::vector<double> row_upper = session.model.row_upper;
  const std::vector<double> primal = session.last_result.primal;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string type = "[json.exception.type_error.302] type must be ";
  // A megabyte key or name is quoted by its first 80 bytes; a cut that
  // would split a character keeps it out.
  const std::string huge = std::string(79, 'k') + "\xc3\xa9" + std::string(1 << 20, 'k');
  const std::string quoted = std::string(79, 'k') + "...";
  struct Case {
    json request;
    std::string message;
  };
  const Case cases[] = {
      {json::array({1}), "[json.exception.type_error.304] cannot use at() with array"},
      {"solve", "[json.exception.type_error.304] cannot use at() with string"},
      {json::object(), "[json.exception.out_of_range.403] key 'action' not found"},
      {{{"action", 5}}, type + "string, but is number"},
      {{{"action", "solve"}, {"presolve", true}}, "Unknown session setting: presolve"},
      {{{"action", "solve"}, {"rows", json::object()}}, "Unknown session setting: rows"},
      {{{"action", "frobnicate"}, {"zeta", 1}, {"beta", 2}}, "Unknown session setting: beta"},
      {{{"action", "frobnicate"}, {"presolve", 1}, {"tol", "x"}},
       "Unknown session setting: presolve"},
      {{{"action", "frobnicate"}}, "Unknown session action"},
      {{{"action", "frobnicate"}, {"warm_start", true}}, "Unknown session action"},
      {{{"action", "update"}, {"device", "cpu"}}, "Unknown session setting: device"},
      {{{"action", "solve"}, {huge, 1}}, "Unknown session setting: " + quoted},
      {{{"action", "verify_certificate"}, {"note", 1}},
       "[json.exception.out_of_range.403] key 'certificate' not found"},
      // "update": sections, names, bound keys and values
      {{{"action", "update"}, {"rows", json::array()}}, "Updates must be named objects"},
      {{{"action", "update"}, {"objective", 3}}, "Updates must be named objects"},
      {{{"action", "update"}, {"rows", {{"nope", {{"lb", 1}}}}}}, "Unknown model name: nope"},
      {{{"action", "update"}, {"rows", {{"x", {{"lb", 1}}}}}}, "Unknown model name: x"},
      {{{"action", "update"}, {"variables", {{"cap", {{"lb", 1}}}}}}, "Unknown model name: cap"},
      {{{"action", "update"}, {"objective", {{huge, 1}}}}, "Unknown model name: " + quoted},
      {{{"action", "update"}, {"rows", {{"cap", 5}}}}, "Bounds must be an object"},
      {{{"action", "update"}, {"rows", {{"cap", {{"lo", 1}}}}}}, "Expected lb or ub"},
      {{{"action", "update"}, {"rows", {{"cap", {{"lb", true}}}}}},
       type + "number, but is boolean"},
      {{{"action", "update"}, {"rows", {{"cap", {{"ub", "4"}}}}}}, type + "number, but is string"},
      {{{"action", "update"}, {"rows", {{"cap", {{"ub", kInf}}}}}}, "Nonfinite bound"},
      {{{"action", "update"}, {"variables", {{"x", {{"lb", nan}}}}}}, "Nonfinite bound"},
      {{{"action", "update"}, {"objective", {{"x", nullptr}}}}, type + "number, but is null"},
      {{{"action", "update"}, {"objective", {{"x", -kInf}}}}, "Nonfinite objective"},
      {{{"action", "update"}, {"variables", {{"x", {{"lb", 5}}}}}}, "Invalid bounds for x"},
      {{{"action", "update"}, {"rows", {{"cap", {{"lb", 5}, {"ub", 1}}}}}}, "Invalid row bounds"},
      // "solve": settings, in the order they are read, then the options check
      {{{"action", "solve"}, {"device", 5}}, type + "string, but is number"},
      {{{"action", "solve"}, {"method", nullptr}}, type + "string, but is null"},
      {{{"action", "solve"}, {"time_limit", true}}, type + "number, but is boolean"},
      {{{"action", "solve"}, {"tol", true}}, type + "number, but is boolean"},
      {{{"action", "solve"}, {"tol", "1e-6"}, {"threads", true}}, type + "number, but is string"},
      {{{"action", "solve"}, {"threads", "2"}}, type + "number, but is string"},
      {{{"action", "solve"}, {"threads", 2147483648.0}}, "Session setting out of range: threads"},
      {{{"action", "solve"}, {"threads", -2147483649.0}}, "Session setting out of range: threads"},
      {{{"action", "solve"}, {"threads", nan}}, "Session setting out of range: threads"},
      // integers beyond the setting's type, never cut to their low bits
      {{{"action", "solve"}, {"threads", 4294967297LL}}, "Session setting out of range: threads"},
      {{{"action", "solve"}, {"threads", 4294967304ULL}}, "Session setting out of range: threads"},
      {{{"action", "solve"}, {"threads", 2147483648LL}}, "Session setting out of range: threads"},
      {{{"action", "solve"}, {"threads", -2147483649LL}}, "Session setting out of range: threads"},
      {{{"action", "solve"}, {"iterations", 9223372036854775808ULL}},
       "Session setting out of range: iterations"},
      {{{"action", "solve"}, {"iterations", true}}, type + "number, but is boolean"},
      {{{"action", "solve"}, {"iterations", 9223372036854775808.0}},
       "Session setting out of range: iterations"},
      {{{"action", "solve"}, {"iterations", -1e300}}, "Session setting out of range: iterations"},
      {{{"action", "solve"}, {"warm_start", 1}}, type + "boolean, but is number"},
      {{{"action", "solve"}, {"tol", 2}}, "Invalid solver options"},
      {{{"action", "solve"}, {"threads", false}}, "Invalid solver options"},
      {{{"action", "solve"}, {"threads", 0.9}}, "Invalid solver options"},
      {{{"action", "solve"}, {"iterations", -1}}, "Invalid solver options"},
      {{{"action", "solve"}, {"method", "fast"}},
       "Unknown method: use pdhg, halpern, rhpdhg or r2hpdhg"},
      {{{"action", "solve"}, {"device", "gpu"}}, "Unknown device"},
  };
  for (const auto& c : cases) {
    expect_error([&] { session.request(c.request); }, c.message, c.request.dump());
    EXPECT_EQ(session.model.fingerprint(), fingerprint) << c.request.dump();
    EXPECT_EQ(session.model.row_upper, row_upper) << c.request.dump();
    EXPECT_EQ(session.last_result.primal, primal) << c.request.dump();
  }
}

TEST_F(SessionTest, UpdateWritesBoundsAndObjective) {
  const std::string before = session.model.fingerprint();
  const json same = session.request({{"action", "update"}});
  EXPECT_EQ(same, json({{"fingerprint", before}, {"status", "UPDATED"}}));

  const json answer = session.request(
      {{"action", "update"},
       {"rows", {{"cap", {{"lb", 1}, {"ub", nullptr}}}, {"mix", {{"lb", nullptr}, {"ub", 7.5}}}}},
       {"variables", {{"x", {{"lb", nullptr}, {"ub", 2}}}, {"y", {{"ub", nullptr}}}}},
       {"objective", {{"x", 3}, {"y", -0.5}}}});
  const Model& m = session.model;
  EXPECT_EQ(m.row_lower, (std::vector<double>{1.0, -kInf}));
  EXPECT_EQ(m.row_upper, (std::vector<double>{kInf, 7.5}));
  EXPECT_EQ(m.col_lower, (std::vector<double>{-kInf, 0.0}));
  EXPECT_EQ(m.col_upper, (std::vector<double>{2.0, kInf}));
  // A maximisation model stores its objective negated.
  EXPECT_EQ(m.c, (std::vector<double>{-3.0, 0.5}));
  EXPECT_EQ(answer, json({{"fingerprint", m.fingerprint()}, {"status", "UPDATED"}}));
  EXPECT_NE(m.fingerprint(), before);
  EXPECT_EQ(session.last_result.status, "UNKNOWN");  // an update keeps the retained result
}

TEST_F(SessionTest, UpdatedObjectiveIsReportedInTheModelsSense) {
  session.request({{"action", "update"}, {"objective", {{"x", 3}, {"y", 3}}}});
  // Maximise 3x + 3y: optimum 12 on the face x + y = 4.
  const json answer = session.request({{"action", "solve"}});
  EXPECT_EQ(answer.at("status"), "OPTIMAL");
  EXPECT_NEAR(answer.at("objective").get<double>(), 12.0, 1e-4);
}

// Sections apply as rows, variables, objective and names in sorted order,
// whatever the request's order: the first failure met names the entry.
TEST_F(SessionTest, UpdateOrderAndAtomicity) {
  const Model before = session.model;
  struct Case {
    json request;
    std::string message;
  };
  const Case cases[] = {
      {{{"objective", {{"bad_objective", 1}}},
        {"variables", {{"bad_variable", {{"lb", 0}}}}},
        {"rows", {{"bad_row", {{"lb", 0}}}}}},
       "Unknown model name: bad_row"},
      {{{"objective", {{"bad_objective", 1}}}, {"variables", {{"bad_variable", {{"lb", 0}}}}}},
       "Unknown model name: bad_variable"},
      {{{"rows", {{"zz", {{"lb", 0}}}, {"cap", {{"lb", "one"}}}}}},
       "[json.exception.type_error.302] type must be number, but is string"},
      {{{"rows", {{"cap", {{"ub", 1}, {"lb", 2}, {"zz", 0}}}}}}, "Expected lb or ub"},
      // earlier entries are applied to a copy that is dropped
      {{{"rows", {{"cap", {{"ub", 10}}}}},
        {"variables", {{"x", {{"ub", 1}}}}},
        {"objective", {{"x", 5}, {"nope", 1}}}},
       "Unknown model name: nope"},
      {{{"rows", {{"cap", {{"ub", 10}}}}}, {"variables", {{"y", {{"lb", 5}, {"ub", 1}}}}}},
       "Invalid bounds for y"},
  };
  for (auto c : cases) {
    c.request["action"] = "update";
    expect_error([&] { session.request(c.request); }, c.message, c.request.dump());
    EXPECT_EQ(session.model.row_upper, before.row_upper) << c.request.dump();
    EXPECT_EQ(session.model.col_lower, before.col_lower) << c.request.dump();
    EXPECT_EQ(session.model.col_upper, before.col_upper) << c.request.dump();
    EXPECT_EQ(session.model.c, before.c) << c.request.dump();
    EXPECT_EQ(session.model.fingerprint(), before.fingerprint()) << c.request.dump();
  }
}

// The retained result is the warm start of the next solve: a retained
// primal or dual of the wrong length makes the solve entry refuse, which
// shows what it was passed.
TEST_F(SessionTest, WarmStartComesFromTheLastFiniteResult) {
  const json first = session.request({{"action", "solve"}});
  ASSERT_TRUE(session.last_result.accuracy.finite);

  session.last_result.primal.push_back(0.0);
  expect_error(
      [&] {
        session.request({{"action", "solve"}});
      },
      "Warm-start primal dimension mismatch");
  const json cold = session.request({{"action", "solve"}, {"warm_start", false}});
  EXPECT_EQ(cold.at("session").at("warm_start_requested"), false);
  EXPECT_EQ(session.last_result.primal.size(), 2u);  // the finite cold result replaced it
  const json warm = session.request({{"action", "solve"}});
  EXPECT_EQ(warm.at("session").at("warm_start_requested"), true);
  EXPECT_EQ(warm.at("status"), "OPTIMAL");

  // A result without finite accuracy is not retained: the older one stays
  // and is the warm start of the solve after it.
  session.last_result.dual.push_back(0.0);
  const json unsupported =
      session.request({{"action", "solve"}, {"device", "hip"}, {"warm_start", false}});
  EXPECT_EQ(unsupported.at("status"), "UNSUPPORTED");
  EXPECT_EQ(session.last_result.dual.size(), 3u);
  expect_error(
      [&] {
        session.request({{"action", "solve"}});
      },
      "Warm-start dual dimension mismatch");
}

TEST_F(SessionTest, SolveClearsTheInterruptFlag) {
  interrupted.store(1);
  const json answer = session.request({{"action", "solve"}});
  EXPECT_EQ(answer.at("status"), "OPTIMAL");
  EXPECT_EQ(interrupted.load(), 0);

  // Cleared once the settings are read, even when the solve entry refuses.
  interrupted.store(1);
  expect_error(
      [&] {
        session.request({{"action", "solve"}, {"warm_start", 1}});
      },
      "[json.exception.type_error.302] type must be boolean, but is number");
  EXPECT_EQ(interrupted.load(), 1);
  expect_error(
      [&] {
        session.request({{"action", "solve"}, {"tol", 2}});
      },
      "Invalid solver options");
  EXPECT_EQ(interrupted.load(), 0);
}

TEST_F(SessionTest, VerifyCertificateChecksAgainstTheSessionModel) {
  const json certificate = session.request({{"action", "solve"}}).at("verification_certificate");
  const std::string fingerprint = session.model.fingerprint();
  const json report = session.request(
      {{"action", "verify_certificate"}, {"certificate", certificate}, {"ignored", {1, 2}}});
  EXPECT_EQ(report.at("valid"), true) << report.dump();

  json tampered = certificate;
  tampered["termination_status"] = "INFEASIBLE";
  const json refused =
      session.request({{"action", "verify_certificate"}, {"certificate", tampered}});
  EXPECT_EQ(refused.at("valid"), false);
  EXPECT_EQ(refused.at("status"), "INVALID");

  // The certificate no longer fits the model once the model changes.
  session.request({{"action", "update"}, {"variables", {{"x", {{"ub", 2}}}}}});
  EXPECT_EQ(
      session.request({{"action", "verify_certificate"}, {"certificate", certificate}}).at("valid"),
      false);
  EXPECT_NE(session.model.fingerprint(), fingerprint);
}

// `levels` arrays, each the only element of the one around it, the
// innermost empty; built without recursion.
json nested_arrays(std::size_t levels) {
  json outermost = json::array();
  json* inner = &outermost;
  for (std::size_t k = 1; k < levels; ++k) inner = &inner->emplace_back(json::array());
  return outermost;
}

// The nesting limit holds for every caller of request(), the C++ ones
// included, before any member is read: nothing deep reaches code that
// recurses (dumping a certificate hundreds of thousands of levels deep
// would overflow the stack).
TEST_F(SessionTest, NestingLimitHoldsForEveryCaller) {
  const std::string refused = "Request nesting deeper than 64 levels";
  // The request is level 0 and its members level 1, so 64 arrays end at 64.
  json request = {{"action", "verify_certificate"}, {"certificate", nested_arrays(64)}};
  EXPECT_EQ(session.request(request).at("valid"), false);  // the checker's own refusal
  request["certificate"] = nested_arrays(65);
  expect_error([&] { session.request(request); }, refused);

  json deep = nested_arrays(300000);
  const std::pair<const char*, const char*> placements[] = {
      {"verify_certificate", "certificate"}, {"update", "rows"}, {"solve", "tol"}, {"solve", "x"}};
  for (const auto& [action, key] : placements) {
    json placed = {{"action", action}};
    placed[key] = std::move(deep);
    expect_error([&] { session.request(placed); }, refused, key);
    deep = std::move(placed[key]);
  }
}

}  // namespace
}  // namespace movarek
