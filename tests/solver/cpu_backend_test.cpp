#include <cmath>
#include <limits>
#include <vector>

#include "movarek/pdhg.hpp"
#include "solver/tiny_models.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::kInf;
using State = std::vector<std::vector<double>>;

enum Counter { kHalpernIterations, kStepFactor, kWeightSum, kIterations, kRejected, kEpoch, kLast,
               kRequest };

// min x subject to x >= 3 (one row, a = 1), 0 <= x <= 10. From x = 2, y = 0
// with tau 0.5, sigma 0.25 every value of the first two steps is a short
// binary fraction, worked out by hand below.
Model one_by_one(double row_lower = 3.0, double col_lower = 0.0, double col_upper = 10.0) {
  return testing::tiny_model(1, 1, {{0, 0, 1.0}}, {1.0}, {col_lower}, {col_upper}, {row_lower},
                             {kInf});
}

// A 3 x 4 LP with ranges, equalities and free columns, for longer runs.
Model three_by_four() {
  return testing::tiny_model(
      3, 4,
      {{0, 0, 1.0}, {0, 1, 2.0}, {0, 3, -1.0}, {1, 1, 1.5}, {1, 2, 1.0}, {2, 0, -0.5},
       {2, 2, 3.0}, {2, 3, 1.0}},
      {1.0, -2.0, 0.5, 1.0}, {0.0, 0.0, -kInf, -1.0}, {4.0, kInf, kInf, 5.0},
      {1.0, 2.0, -kInf}, {6.0, 2.0, 3.0});
}

struct Iterates {
  std::vector<double> x, y, xa, ya;
};

Iterates read(IterationBackend& engine) {
  Iterates it;
  engine.candidates(it.x, it.y, it.xa, it.ya);
  return it;
}

TEST(CpuBackend, FactoryRefusals) {
  const Model model = one_by_one();
  testing::expect_error([&] { cpu_backend(model, {2.0}, {0.0}, true, true, 0.0, true); },
                        "Halpern requires a fixed PDHG operator");
  for (double rho : {1.5, -0.25, std::nan(""), kInf})
    testing::expect_error([&] { cpu_backend(model, {2.0}, {0.0}, false, true, rho, true); },
                          "Invalid Halpern reflection");
  EXPECT_NO_THROW(cpu_backend(model, {2.0}, {0.0}, false, true, 0.0, true));
  EXPECT_NO_THROW(cpu_backend(model, {2.0}, {0.0}, false, true, 1.0, true));
  testing::expect_error([&] { cpu_backend(model, {2.0, 1.0}, {0.0}, false, false, 0.0, false); },
                        "CPU backend point dimensions");
  testing::expect_error([&] { cpu_backend(model, {2.0}, {}, false, false, 0.0, false); },
                        "CPU backend point dimensions");
  Model broken = model;
  broken.row_upper.clear();
  testing::expect_error([&] { cpu_backend(broken, {2.0}, {0.0}, false, false, 0.0, false); },
                        "CPU backend model dimensions");
}

TEST(CpuBackend, FixedStepsByHand) {
  const Model model = one_by_one();
  auto engine = cpu_backend(model, {2.0}, {0.0}, false, false, 0.0, false);
  EXPECT_EQ(engine->advance(1, 0.5, 0.25), 1);
  // g = 1, x = 2 - 0.5 = 1.5; A(2x_new - x) = 1, w = 0.25, y = min(0.25 - 0.75, 0) = -0.5.
  Iterates it = read(*engine);
  EXPECT_EQ(it.x, std::vector<double>{1.5});
  EXPECT_EQ(it.y, std::vector<double>{-0.5});
  EXPECT_EQ(it.xa, std::vector<double>{1.5});
  EXPECT_EQ(it.ya, std::vector<double>{-0.5});
  State s = engine->snapshot();
  EXPECT_EQ(s[2], std::vector<double>{-0.5});  // primal move
  EXPECT_EQ(s[5], std::vector<double>{1.5});   // A x
  EXPECT_EQ(s[9], (std::vector<double>{0, 1, 1, 1, 0, kInf, kInf, 0}));

  EXPECT_EQ(engine->advance(1, 0.5, 0.25), 1);
  // g = 0.5, x = 1.25; A(2x_new - x) = 1, w = -0.25, y = -1; averages of two points.
  it = read(*engine);
  EXPECT_EQ(it.x, std::vector<double>{1.25});
  EXPECT_EQ(it.y, std::vector<double>{-1.0});
  EXPECT_EQ(it.xa, std::vector<double>{1.375});
  EXPECT_EQ(it.ya, std::vector<double>{-0.75});
  EXPECT_EQ(engine->rejected_steps(), 0);
  EXPECT_FALSE(engine->restart_requested());
}

TEST(CpuBackend, AdvanceOfNothing) {
  const Model model = one_by_one();
  auto engine = cpu_backend(model, {2.0}, {0.0}, true, false, 0.0, false);
  const State before = engine->snapshot();
  EXPECT_EQ(engine->advance(0, 0.5, 0.25), 0);
  EXPECT_EQ(engine->advance(-3, 0.5, 0.25), -3);
  EXPECT_EQ(engine->snapshot(), before);
}

TEST(CpuBackend, AdaptiveStepAcceptsAndShrinksFactor) {
  // The first trial of the hand-worked step has l = 1.5, H = 0.25, t = 3: it
  // passes at factor 1 and the factor becomes min(1 + 2^-0.6, (1 - 2^-0.3) 3).
  const Model model = one_by_one();
  auto engine = cpu_backend(model, {2.0}, {0.0}, true, false, 0.0, false);
  EXPECT_EQ(engine->advance(1, 0.5, 0.25), 1);
  EXPECT_EQ(read(*engine).x, std::vector<double>{1.5});
  const double expected = std::min(1.0 + std::pow(2.0, -0.6), (1.0 - std::pow(2.0, -0.3)) * 3.0);
  EXPECT_EQ(engine->snapshot()[9][kStepFactor], expected);
  EXPECT_EQ(engine->rejected_steps(), 0);
}

TEST(CpuBackend, AdaptiveStepRejectsThenAccepts) {
  // From x = 4 with tau = sigma = 4: x_new = 0, move -4, P = 16; v = -4,
  // y_new = -28, D = 784, H = 112; l = 200, t = 200/224 < 1: rejected, and the
  // next trial runs at factor eta1 = (1 - 2^-0.3) t.
  const Model model = one_by_one();
  auto adaptive = cpu_backend(model, {4.0}, {0.0}, true, false, 0.0, false);
  EXPECT_EQ(adaptive->advance(1, 4.0, 4.0), 1);
  EXPECT_EQ(adaptive->rejected_steps(), 1);
  const double eta1 = std::min(1.0 + std::pow(2.0, -0.6), (1.0 - std::pow(2.0, -0.3)) * (200.0 / 224.0));

  // The accepted trial is the fixed step with tau and sigma scaled by eta1.
  auto fixed = cpu_backend(model, {4.0}, {0.0}, false, false, 0.0, false);
  fixed->advance(1, 4.0 * eta1, 4.0 * eta1);
  const Iterates a = read(*adaptive);
  const Iterates f = read(*fixed);
  EXPECT_EQ(a.x, f.x);
  EXPECT_EQ(a.y, f.y);
  EXPECT_DOUBLE_EQ(a.xa[0], a.x[0]);  // one step of weight eta1
  const State s = adaptive->snapshot();
  EXPECT_EQ(s[9][kWeightSum], eta1);
  EXPECT_EQ(s[9][kIterations], 1.0);
  EXPECT_EQ(s[9][kRejected], 1.0);
}

TEST(CpuBackend, NonfiniteTrials) {
  // A free column and a huge primal step: the move overflows P.
  const Model model = one_by_one(3.0, -kInf, kInf);
  auto fixed = cpu_backend(model, {2.0}, {0.0}, false, false, 0.0, false);
  testing::expect_error([&] { fixed->advance(5, 1e300, 1.0); }, "Nonfinite PDHG step");
  EXPECT_EQ(fixed->rejected_steps(), 1);
  EXPECT_EQ(read(*fixed).x, std::vector<double>{2.0});

  // An infinite dual step: w and then y_new are not finite.
  const Model bounded = one_by_one();
  auto dual = cpu_backend(bounded, {2.0}, {0.0}, false, false, 0.0, false);
  testing::expect_error([&] { dual->advance(1, 0.5, kInf); }, "Nonfinite PDHG step");
  EXPECT_EQ(read(*dual).y, std::vector<double>{0.0});

  auto adaptive = cpu_backend(model, {2.0}, {0.0}, true, false, 0.0, false);
  testing::expect_error([&] { adaptive->advance(5, 1e300, 1.0); }, "PDHG backtracking exhausted");
  EXPECT_EQ(adaptive->rejected_steps(), 40);
  EXPECT_EQ(read(*adaptive).x, std::vector<double>{2.0});
  // Halved at every trial, held at the floor 1e-12 (2^-40 lies below it).
  EXPECT_EQ(adaptive->snapshot()[9][kStepFactor], 1e-12);
}

TEST(CpuBackend, NoRowsFactorGrows) {
  const Model model = testing::tiny_model(0, 2, {}, {1.0, -1.0}, {0.0, 0.0}, {10.0, 10.0}, {}, {});
  auto engine = cpu_backend(model, {5.0, 5.0}, {}, true, false, 0.0, false);
  double factor = 1.0;
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(engine->advance(1, 0.1, 1.0), 1);
    factor *= 1.0 + std::pow(static_cast<double>(k + 2), -0.6);
    EXPECT_DOUBLE_EQ(engine->snapshot()[9][kStepFactor], factor) << k;
  }
  EXPECT_EQ(engine->rejected_steps(), 0);
}

TEST(CpuBackend, AveragesArePlainMeansWithFixedSteps) {
  const Model model = three_by_four();
  auto engine = cpu_backend(model, {1.0, 0.5, 0.0, 2.0}, {0.0, 0.0, 0.0}, false, false, 0.0, false);
  engine->advance(3, 0.2, 0.2);
  const Iterates start = read(*engine);
  engine->reset(start.x, start.y);
  const State reset_state = engine->snapshot();
  EXPECT_EQ(reset_state[3], std::vector<double>(4, 0.0));
  EXPECT_EQ(reset_state[9][kWeightSum], 0.0);
  EXPECT_EQ(reset_state[9][kIterations], 3.0);  // counters survive reset

  std::vector<double> sum_x(4, 0.0), sum_y(3, 0.0);
  const int k = 6;
  for (int step = 0; step < k; ++step) {
    engine->advance(1, 0.2, 0.2);
    const Iterates it = read(*engine);
    for (int j = 0; j < 4; ++j) sum_x[j] += it.x[j];
    for (int i = 0; i < 3; ++i) sum_y[i] += it.y[i];
  }
  const Iterates it = read(*engine);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(it.xa[j], sum_x[j] / k, 1e-12) << j;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(it.ya[i], sum_y[i] / k, 1e-12) << i;
}

TEST(CpuBackend, HalpernFirstStepByHand) {
  const Model model = one_by_one();
  struct Case {
    double rho;
    double x, y;
  };
  // T(z) = (1.5, -0.5) from the anchor (2, 0), omega = 1/2:
  // rho 0: z = T/2 + anchor/2; rho 1: z = (2T - z_prev)/2 + anchor/2.
  const Case cases[] = {{0.0, 1.75, -0.25}, {1.0, 1.5, -0.5}};
  for (const Case& c : cases) {
    auto engine = cpu_backend(model, {2.0}, {0.0}, false, true, c.rho, true);
    EXPECT_EQ(engine->advance(1, 0.5, 0.25), 1);
    const Iterates it = read(*engine);
    EXPECT_EQ(it.x, std::vector<double>{c.x}) << c.rho;
    EXPECT_EQ(it.y, std::vector<double>{c.y}) << c.rho;
    EXPECT_EQ(it.xa, std::vector<double>{1.5}) << c.rho;
    EXPECT_EQ(it.ya, std::vector<double>{-0.5}) << c.rho;
    const State s = engine->snapshot();
    EXPECT_EQ(s[6], std::vector<double>{2.0});  // anchor x
    // Residual sqrt(l - 2H) = sqrt(1.5 - 0.5) = 1 opens the epoch.
    EXPECT_EQ(s[9][kHalpernIterations], 1.0);
    EXPECT_EQ(s[9][kEpoch], 1.0);
    EXPECT_EQ(s[9][kLast], 1.0);
  }
}

TEST(CpuBackend, HalpernRestartRequests) {
  const Model model = three_by_four();
  const std::vector<double> x0{1.0, 0.5, 0.0, 2.0}, y0{0.0, 0.0, 0.0};
  auto engine = cpu_backend(model, x0, y0, false, true, 0.0, true);
  // At the latest at the tenth step: 10 steps done and at most 21 in total.
  const int done = engine->advance(50, 0.2, 0.2);
  EXPECT_EQ(done, 10);
  EXPECT_TRUE(engine->restart_requested());
  EXPECT_EQ(engine->snapshot()[9][kRequest], 1.0);
  EXPECT_EQ(engine->advance(50, 0.2, 0.2), 1);  // still within 21 steps: asks again

  const Iterates it = read(*engine);
  engine->reset(it.xa, it.ya);
  EXPECT_FALSE(engine->restart_requested());
  const State s = engine->snapshot();
  EXPECT_EQ(s[6], it.xa);
  EXPECT_EQ(s[7], it.ya);
  EXPECT_EQ(s[9][kHalpernIterations], 0.0);
  EXPECT_EQ(s[9][kEpoch], kInf);
  EXPECT_EQ(s[9][kIterations], 11.0);

  auto no_restarts = cpu_backend(model, x0, y0, false, true, 1.0, false);
  EXPECT_EQ(no_restarts->advance(50, 0.2, 0.2), 50);
  EXPECT_FALSE(no_restarts->restart_requested());
}

TEST(CpuBackend, CandidatesRecomputeAx) {
  const Model model = three_by_four();
  auto engine = cpu_backend(model, {1.0, 0.5, 0.0, 2.0}, {0.0, 0.0, 0.0}, false, true, 1.0, false);
  engine->advance(7, 0.2, 0.2);
  const Iterates it = read(*engine);
  EXPECT_EQ(engine->snapshot()[5], model.A.multiply(it.x));
}

TEST(CpuBackend, SnapshotRestoreContinuesBitForBit) {
  const Model model = three_by_four();
  const std::vector<double> x0{1.0, 0.5, 0.0, 2.0}, y0{0.5, 0.0, -0.5};
  struct Mode {
    bool adaptive, halpern;
    double rho;
  };
  for (const Mode& mode : {Mode{true, false, 0.0}, Mode{false, true, 1.0}, Mode{false, false, 0.0}}) {
    auto first = cpu_backend(model, x0, y0, mode.adaptive, mode.halpern, mode.rho, true);
    first->advance(7, 0.3, 0.3);
    const State saved = first->snapshot();
    first->advance(13, 0.3, 0.3);

    auto second = cpu_backend(model, x0, y0, mode.adaptive, mode.halpern, mode.rho, true);
    second->restore(saved);
    EXPECT_EQ(second->snapshot(), saved);
    second->advance(13, 0.3, 0.3);
    EXPECT_EQ(second->snapshot(), first->snapshot()) << mode.adaptive << mode.halpern;
  }
}

TEST(CpuBackend, FailedRestoreChangesNothing) {
  const Model model = three_by_four();
  const std::vector<double> x0{1.0, 0.5, 0.0, 2.0}, y0{0.0, 0.0, 0.0};
  auto engine = cpu_backend(model, x0, y0, true, false, 0.0, false);
  auto twin = cpu_backend(model, x0, y0, true, false, 0.0, false);
  engine->advance(5, 0.3, 0.3);
  twin->advance(5, 0.3, 0.3);
  const State good = engine->snapshot();

  const Model other = one_by_one();
  auto small = cpu_backend(other, {2.0}, {0.0}, true, false, 0.0, false);
  auto halpern = cpu_backend(model, x0, y0, false, true, 0.0, false);

  struct Case {
    const char* label;
    State states;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"nine vectors", State(good.begin(), good.end() - 1), "CPU checkpoint state count"});
  cases.push_back({"other size", small->snapshot(), "CPU checkpoint state dimensions"});
  cases.push_back({"halpern anchors", halpern->snapshot(), "CPU checkpoint state dimensions"});
  const std::pair<int, double> bad_counters[] = {{kStepFactor, 0.0}, {kStepFactor, std::nan("")},
                                                 {kHalpernIterations, -1.0}, {kWeightSum, -1.0},
                                                 {kIterations, std::nan("")}, {kRejected, kInf},
                                                 {kIterations, 2.5}, {kHalpernIterations, 1e300}};
  for (const auto& [index, value] : bad_counters) {
    State s = good;
    s[9][index] = value;
    cases.push_back({"counter", s, "Invalid CPU checkpoint counters"});
  }
  for (const Case& c : cases) {
    // Nonzero iterates make a partial copy visible.
    State states = c.states;
    if (!states.empty()) states[0].assign(states[0].size(), 123.0);
    testing::expect_error([&] { engine->restore(states); }, c.message, c.label);
    EXPECT_EQ(engine->snapshot(), good) << c.label;
  }
  engine->advance(4, 0.3, 0.3);
  twin->advance(4, 0.3, 0.3);
  EXPECT_EQ(engine->snapshot(), twin->snapshot());
}

TEST(CpuBackend, QuadraticProgramNeverAdapts) {
  // min x0^2 + x1^2 + x0 x1 - x0 subject to x0 + x1 >= 1.
  Model model = testing::tiny_model(1, 2, {{0, 0, 1.0}, {0, 1, 1.0}}, {-1.0, 0.0}, {-kInf, -kInf},
                                    {kInf, kInf}, {1.0}, {kInf});
  model.Q = Sparse::build(2, 2, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, 2.0}});
  auto engine = cpu_backend(model, {0.0, 0.0}, {0.0}, true, false, 0.0, false);
  engine->advance(3000, 10.0, 10.0);
  const State s = engine->snapshot();
  EXPECT_EQ(s[9][kStepFactor], 1.0);
  EXPECT_EQ(s[9][kRejected], 0.0);
  // The damped steps still converge: x = (1, 0) with y = -1 on the row's lower bound.
  const Iterates it = read(*engine);
  EXPECT_NEAR(it.x[0], 1.0, 1e-6);
  EXPECT_NEAR(it.x[1], 0.0, 1e-6);
  EXPECT_NEAR(it.y[0], -1.0, 1e-6);
}

}  // namespace
}  // namespace movarek
