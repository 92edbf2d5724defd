#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "movarek/pdhg.hpp"
#include "solver/norm_bounds.hpp"
#include "solver/pdhg_reference.hpp"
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


// ---- every iterate against the plain reference engine, bit for bit ------------------

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void expect_same_state(const State& engine, const State& reference, const std::string& where) {
  ASSERT_EQ(engine.size(), reference.size()) << where;
  for (std::size_t k = 0; k < engine.size(); ++k)
    ASSERT_TRUE(same_bits(engine[k], reference[k])) << where << ", vector " << k;
}

// A random sparse model with every kind of bound: free, one-sided, boxed and
// fixed columns; equality, ranged, one-sided and free rows; some empty rows
// and columns. `diagonal` puts d_j > 0 on some columns, `quadratic` adds a
// symmetric Q.
Model random_model(std::int64_t rows, std::int64_t cols, std::uint64_t seed, bool diagonal,
                   bool quadratic, double density = 0.12) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Entry> entries;
  for (std::int64_t i = 0; i < rows; ++i) {
    if (i % 11 == 5) continue;  // an empty row
    for (std::int64_t j = 0; j < cols; ++j)
      if (j % 13 != 7 && unit(random) < density)
        entries.push_back({i, j, (unit(random) < 0.5 ? -1.0 : 1.0) * (0.1 + 3.0 * unit(random))});
  }
  std::vector<double> c(cols), lower(cols), upper(cols), row_lower(rows), row_upper(rows);
  for (std::int64_t j = 0; j < cols; ++j) {
    c[j] = 2.0 * unit(random) - 1.0;
    const double a = 4.0 * unit(random) - 2.0;
    switch (j % 5) {
      case 0: lower[j] = 0.0; upper[j] = kInf; break;
      case 1: lower[j] = -kInf; upper[j] = kInf; break;
      case 2: lower[j] = a; upper[j] = a + 1.0 + unit(random); break;
      case 3: lower[j] = -kInf; upper[j] = a; break;
      default: lower[j] = a; upper[j] = a; break;
    }
  }
  for (std::int64_t i = 0; i < rows; ++i) {
    const double b = 6.0 * unit(random) - 3.0;
    switch (i % 4) {
      case 0: row_lower[i] = b; row_upper[i] = b; break;
      case 1: row_lower[i] = -kInf; row_upper[i] = b; break;
      case 2: row_lower[i] = b; row_upper[i] = b + 2.0 * unit(random); break;
      default: row_lower[i] = i % 8 == 3 ? -kInf : b; row_upper[i] = kInf; break;
    }
  }
  Model model = testing::tiny_model(rows, cols, std::move(entries), c, lower, upper, row_lower,
                                    row_upper);
  if (diagonal)
    for (std::int64_t j = 0; j < cols; j += 3) model.d[j] = 0.5 + unit(random);
  if (quadratic) {
    std::vector<Entry> q;
    for (std::int64_t j = 0; j < cols; ++j) {
      q.push_back({j, j, 1.0 + unit(random)});
      if (j + 2 < cols && j % 2 == 0) {
        const double v = unit(random) - 0.5;
        q.push_back({j, j + 2, v});
        q.push_back({j + 2, j, v});
      }
    }
    model.Q = Sparse::build(cols, cols, std::move(q));
  }
  return model;
}

struct Mode {
  const char* name;
  bool adaptive, halpern;
  double rho;
  bool restart;
};

const Mode kModes[] = {{"adaptive", true, false, 0.0, false},
                       {"fixed", false, false, 0.0, false},
                       {"halpern rho 0", false, true, 0.0, true},
                       {"halpern rho 1", false, true, 1.0, true},
                       {"halpern rho 0.5 without restarts", false, true, 0.5, false}};

// Drives the engine and the reference like the driver does, in blocks of
// varying length and with varying step sizes, with candidate reads, resets
// after restart requests and a checkpoint round trip into a fresh engine, and
// compares the whole state after every block. `scale` multiplies the safe step
// of the adaptive engine (whose backtracking then rejects trials) and of a
// quadratic program (damped by the engine); other fixed steps stay at most at
// the safe step so that the iterates do not overflow.
void run_against_reference(const std::string& label, const Model& model, const Mode& mode,
                           double scale, int steps) {
  const std::size_t n = static_cast<std::size_t>(model.A.cols);
  const std::size_t m = static_cast<std::size_t>(model.A.rows);
  std::vector<double> x0(n), y0(m);
  for (std::size_t j = 0; j < n; ++j) x0[j] = 0.25 * static_cast<double>(j % 7) - 0.5;
  for (std::size_t i = 0; i < m; ++i) y0[i] = 0.125 * static_cast<double>(i % 5) - 0.25;
  const double bound = row_column_norm_bound(model.A);
  const double step =
      (mode.adaptive || !model.Q.values.empty() ? scale : std::min(scale, 1.0)) * 0.9 / (bound > 0.0 ? bound : 1.0);

  auto engine = cpu_backend(model, x0, y0, mode.adaptive, mode.halpern, mode.rho, mode.restart);
  testing::ReferencePdhg reference(model, x0, y0, mode.adaptive, mode.halpern, mode.rho,
                                   mode.restart);
  const int blocks[] = {1, 5, 17, 2, 40, 9, 3};
  const double weights[] = {1.0, 1.7, 0.6, 1.0, 2.5};
  int done = 0;
  for (int b = 0; done < steps; ++b) {
    const std::string where = label + " " + mode.name + ", block " + std::to_string(b);
    const double w = weights[b % 5];
    const int block = blocks[b % 7];
    const int got = engine->advance(block, step / w, step * w);
    ASSERT_EQ(got, reference.advance(block, step / w, step * w)) << where;
    done += got;
    ASSERT_EQ(engine->rejected_steps(), reference.rejected()) << where;
    ASSERT_EQ(engine->restart_requested(), reference.restart_requested()) << where;
    expect_same_state(engine->snapshot(), reference.snapshot(), where);
    if (b % 3 == 2 || engine->restart_requested() || b % 8 == 6) {
      Iterates e, r;
      engine->candidates(e.x, e.y, e.xa, e.ya);
      reference.candidates(r.x, r.y, r.xa, r.ya);
      ASSERT_TRUE(same_bits(e.x, r.x) && same_bits(e.y, r.y) && same_bits(e.xa, r.xa) &&
                  same_bits(e.ya, r.ya))
          << where;
      if (engine->restart_requested() || b % 8 == 6) {
        engine->reset(e.xa, e.ya);
        reference.reset(r.xa, r.ya);
      }
      expect_same_state(engine->snapshot(), reference.snapshot(), where + " after reading");
    }
    if (b == 10) {  // continue in a fresh engine from a checkpoint
      auto fresh = cpu_backend(model, x0, y0, mode.adaptive, mode.halpern,
                               mode.rho, mode.restart);
      fresh->restore(engine->snapshot());
      engine = std::move(fresh);
    }
  }
}

// One call of run_against_reference per mode and run.
struct Run {
  const char* label;
  const Model& model;
  double scale;
  int steps;
};

void run_in_every_mode(std::initializer_list<Run> runs) {
  for (const Mode& mode : kModes)
    for (const Run& run : runs)
      run_against_reference(run.label, run.model, mode, run.scale, run.steps);
}

TEST(CpuBackend, IteratesMatchReferenceOnSmallModels) {
  const Model lp = three_by_four();
  run_in_every_mode({{"3x4", lp, 1.0, 300}, {"3x4 long steps", lp, 4.0, 300}});
}

TEST(CpuBackend, IteratesMatchReferenceOnRandomModels) {
  const Model lp = random_model(40, 70, 7, false, false);
  const Model wide = random_model(9, 120, 11, false, false);
  const Model tall = random_model(90, 25, 13, false, false);
  const Model diagonal = random_model(30, 50, 17, true, false);
  run_in_every_mode({{"lp", lp, 1.0, 400},
                     {"lp long steps", lp, 3.0, 400},
                     {"wide", wide, 1.5, 300},
                     {"tall", tall, 1.5, 300},
                     {"diagonal", diagonal, 2.0, 300}});
}

TEST(CpuBackend, IteratesMatchReferenceWithManyDistinctBounds) {
  // More distinct bound pairs than the engine's bound table holds, on both
  // sides or on one, so that many bounds are read from its escape list.
  const Model lp = random_model(420, 640, 31, false, false, 0.01);
  const Model diagonal = random_model(330, 520, 37, true, false, 0.012);
  const Model columns_only = random_model(40, 640, 43, false, false, 0.05);  // rows fit the table
  const Model rows_only = random_model(420, 30, 47, false, false, 0.08);     // columns fit
  run_in_every_mode({{"many bounds", lp, 2.0, 200},
                     {"many bounds, diagonal", diagonal, 1.0, 120},
                     {"many column bounds", columns_only, 1.5, 120},
                     {"many row bounds", rows_only, 1.5, 120}});
}

TEST(CpuBackend, IteratesMatchReferenceOnQuadraticPrograms) {
  const Model qp = random_model(25, 40, 19, true, true);
  const Model qp_without_rows = random_model(0, 12, 23, false, true);
  const Model large_qp = random_model(300, 420, 41, true, true, 0.015);
  run_in_every_mode({{"qp", qp, 1.0, 300},
                     {"qp long steps", qp, 5.0, 300},
                     {"qp without rows", qp_without_rows, 1.0, 100},
                     {"large qp", large_qp, 1.0, 60}});
}

TEST(CpuBackend, IteratesMatchReferenceWithoutRows) {
  const Model model = testing::tiny_model(0, 3, {}, {1.0, -1.0, 0.5}, {0.0, -kInf, -1.0},
                                          {10.0, 10.0, kInf}, {}, {});
  run_in_every_mode({{"no rows", model, 0.05, 100}});
}

TEST(CpuBackend, FailedStepsLeaveTheReferenceState) {
  // Huge primal steps on free columns overflow the trial; the engine must stop
  // in the same state as the reference, primal move of the failed trial included.
  const Model model = random_model(12, 20, 29, false, false);
  std::vector<double> x0(20, 1.0), y0(12, 0.5);
  // Odd and even numbers of good steps first: the failing step then finds
  // the averages' updates in either state of their every-other-step rhythm.
  for (const Mode& mode : kModes) {
    for (const int good_steps : {5, 6}) {
      for (const double tau : {1e300, kInf}) {
        auto engine =
            cpu_backend(model, x0, y0, mode.adaptive, mode.halpern, mode.rho, mode.restart);
        testing::ReferencePdhg reference(model, x0, y0, mode.adaptive, mode.halpern, mode.rho,
                                         mode.restart);
        ASSERT_EQ(engine->advance(good_steps, 0.01, 0.01),
                  reference.advance(good_steps, 0.01, 0.01));
        std::string engine_error, reference_error;
        try {
          engine->advance(5, tau, 1.0);
        } catch (const std::exception& error) {
          engine_error = error.what();
        }
        try {
          reference.advance(5, tau, 1.0);
        } catch (const std::exception& error) {
          reference_error = error.what();
        }
        EXPECT_FALSE(engine_error.empty()) << mode.name;
        EXPECT_EQ(engine_error, reference_error) << mode.name;
        EXPECT_EQ(engine->rejected_steps(), reference.rejected()) << mode.name;
        // Looked at now, or only after three more steps.
        if (tau == kInf)
          expect_same_state(engine->snapshot(), reference.snapshot(),
                            std::string("after a failed step, ") + mode.name);
        ASSERT_EQ(engine->advance(3, 0.01, 0.01), reference.advance(3, 0.01, 0.01));
        expect_same_state(engine->snapshot(), reference.snapshot(),
                          std::string("after a failed step and three more, ") + mode.name);
      }
    }
  }
}

}  // namespace
}  // namespace movarek
