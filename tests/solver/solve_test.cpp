// The solve entry: its guards in order, and verified answers end to end.
#include "movarek/solver.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "movarek/certificate.hpp"
#include "movarek/verify.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;
using testing::kInf;
using testing::ModelBuilder;

// max 3x + 2y s.t. x + y <= 4, x + 3y <= 6, x <= 3, x, y >= 0: optimum 11 at (3, 1).
Model production_lp() {
  ModelBuilder b;
  b.column(-3, 0, 3);
  b.column(-2, 0, kInf);
  b.row({{0, 1}, {1, 1}}, -kInf, 4);
  b.row({{0, 1}, {1, 3}}, -kInf, 6);
  Model m = b.build();
  m.c = {3, 2};  // written in the maximisation sense, stored negated
  m.sense = -1;
  for (double& v : m.c) v = -v;
  return m;
}

// min x^2 + y^2 + xy/2 - 2x - 4y s.t. x + y = 2.
Model small_qp() {
  ModelBuilder b;
  b.column(-2, -kInf, kInf, 2);
  b.column(-4, -kInf, kInf, 2);
  b.row({{0, 1}, {1, 1}}, 2, 2);
  b.quad(0, 1, 0.5);
  return b.build();
}

Model integer_model() {
  ModelBuilder b;
  b.column(1, 0, 5, 0, VarType::integer);
  b.row({{0, 2}}, 3, kInf);
  return b.build();
}

TEST(Solve, GuardsInOrder) {
  const Model lp = production_lp();
  const Model qp = small_qp();
  struct Case {
    const char* label;
    const Model* model;
    std::function<void(Options&)> set;
    const char* error;   // thrown message, or null
    const char* status;  // returned status when nothing is thrown
    const char* message;
  };
  const Case cases[] = {
      {"option error", &lp, [](Options& o) { o.tol = -1; }, "Invalid solver options", nullptr, nullptr},
      {"gpu presolve", &lp, [](Options& o) { o.gpu_presolve = true; },
       "GPU bound propagation requires an available CUDA backend", nullptr, nullptr},
      {"batched branching", &lp, [](Options& o) { o.batch_strong_branching = true; },
       "Batched strong branching requires CUDA MILP and reliability branching", nullptr, nullptr},
      {"interval before hip", &lp, [](Options& o) { o.checkpoint_nodes = 0, o.device = "hip"; },
       "Checkpoint node interval must be positive", nullptr, nullptr},
      {"negative interval", &lp, [](Options& o) { o.checkpoint_nodes = -3; },
       "Checkpoint node interval must be positive", nullptr, nullptr},
      {"hip before polishing", &qp, [](Options& o) { o.device = "hip", o.polishing = true; },
       nullptr, "UNSUPPORTED", "Requested GPU backend not compiled: hip"},
      {"polishing on a QP", &qp, [](Options& o) { o.polishing = true; },
       "Feasibility polishing currently requires LP relaxations", nullptr, nullptr},
      {"adaptive halpern", &lp, [](Options& o) { o.method = "halpern"; },
       "Experimental Halpern supports continuous LP with --no-adaptive", nullptr, nullptr},
      {"halpern on a QP", &qp, [](Options& o) { o.method = "halpern", o.adaptive = false; },
       "Experimental Halpern supports continuous LP with --no-adaptive", nullptr, nullptr},
      {"primal size", &lp, [](Options& o) { o.warm_start_primal = {1}; },
       "Warm-start primal dimension mismatch", nullptr, nullptr},
      {"dual size before values", &lp,
       [](Options& o) { o.warm_start_primal = {1, std::nan("")}, o.warm_start_dual = {1}; },
       "Warm-start dual dimension mismatch", nullptr, nullptr},
      {"nonfinite warm start", &lp, [](Options& o) { o.warm_start_primal = {1, std::nan("")}; },
       "Nonfinite warm start", nullptr, nullptr},
      {"cuda", &lp, [](Options& o) { o.device = "cuda"; }, nullptr, "UNSUPPORTED",
       "CUDA backend not compiled"},
  };
  for (const auto& c : cases) {
    Options o;
    c.set(o);
    if (c.error) {
      expect_error([&] { solve(*c.model, o); }, c.error, c.label);
    } else {
      const Result r = solve(*c.model, o);
      EXPECT_EQ(r.status, c.status) << c.label;
      EXPECT_EQ(r.message, c.message) << c.label;
      EXPECT_EQ(r.total_seconds, 0.0) << c.label;  // early answers carry only status and message
    }
  }

  Model broken = lp;
  broken.sense = 2;
  Options bad;
  bad.tol = -1;
  expect_error([&] { solve(broken, bad); }, "Invalid objective offset/sense", "model first");
  Options fine;
  fine.checkpoint_nodes = 1;
  fine.iteration_limit = 10;
  EXPECT_NO_THROW(solve(lp, fine));
}

TEST(Solve, ConcaveDiagonalWithoutQuadraticMatrixIsUnsupported) {
  ModelBuilder b;
  b.column(1, 0, 1, 2);  // maximise x^2 is concave: stored diagonal -2
  Model m = b.build();
  m.sense = -1;
  m.d = {-2};
  m.c = {-1};
  const Result r = solve(m, Options());
  EXPECT_EQ(r.status, "UNSUPPORTED");
  EXPECT_EQ(r.message, "Nonconvex quadratic objective");
}

TEST(Solve, IntegerModelsGoToTheIntegerSearch) {
  // min x with 2x >= 3: the relaxation gives 1.5, the integer answer is 2.
  const Result r = solve(integer_model(), Options());
  EXPECT_EQ(r.status, "OPTIMAL");
  EXPECT_EQ(r.method, "branch-and-bound");
  ASSERT_EQ(r.primal.size(), 1u);
  EXPECT_EQ(r.primal[0], 2.0);
  EXPECT_GE(r.nodes, 1);
}

TEST(Solve, LinearAndQuadraticAnswersAreVerified) {
  struct Case {
    const char* label;
    Model model;
    std::vector<double> x;
    double objective;  // in the model's own sense
  };
  const Case cases[] = {
      {"lp", production_lp(), {3, 1}, 11.0},
      // x + y = 2 with 2x + y/2 - 2 = 2y + x/2 - 4: x = 1/3, y = 5/3.
      {"qp", small_qp(), {1.0 / 3, 5.0 / 3}, -25.0 / 6},
  };
  for (const auto& c : cases) {
    Options o;
    o.tol = 1e-8;
    const Result r = solve(c.model, o);
    ASSERT_EQ(r.status, "OPTIMAL") << c.label << " " << r.message;
    EXPECT_GT(r.total_seconds, 0.0);
    for (std::size_t j = 0; j < c.x.size(); ++j) EXPECT_NEAR(r.primal[j], c.x[j], 1e-6) << c.label;
    const Accuracy check = verify(c.model, r.primal, r.dual);
    EXPECT_TRUE(check.finite);
    EXPECT_LE(check.kkt_error, o.tol) << c.label;
    EXPECT_NEAR(check.objective * c.model.sense, c.objective, 1e-6) << c.label;
    EXPECT_EQ(r.accuracy.kkt_error, check.kkt_error) << c.label;
  }
}

}  // namespace
}  // namespace movarek

namespace movarek {
namespace {

// Several threads solving independent models through the library at once
// (PDHG, and the portfolio with its own engine threads) get each model's
// own answer; `make test-thread` runs this under ThreadSanitizer.
// Threads solving through the library at once, each writing and checking
// its certificate: run under ThreadSanitizer by make test-thread.
TEST(SolveThreads, IndependentModelsOnSeveralThreads) {
  const Model model = production_lp();
  std::vector<std::thread> threads;
  std::vector<Result> results(6);
  std::vector<std::string> reports(results.size());
  for (std::size_t k = 0; k < results.size(); ++k)
    threads.emplace_back([&, k] {
      Options o;
      o.method = k % 2 == 0 ? "pdhg" : "concurrent";
      o.threads = k % 2 == 0 ? 1 : 2;
      results[k] = solve(model, o);
      reports[k] = verify_certificate_json(model, certificate_json(model, results[k], o));
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < results.size(); ++k) {
    EXPECT_EQ(results[k].status, "OPTIMAL");
    EXPECT_NEAR(results[k].accuracy.objective * model.sense, 11.0, 1e-4);
    EXPECT_NE(reports[k].find("\"valid\": true"), std::string::npos) << reports[k];
  }
}

}  // namespace
}  // namespace movarek
