// solve_simplex: small LPs of every kind through presolve, the driver and
// the verifier of the input model; warm bases, limits, refusals, resumed
// checkpoints, and random LPs against vertex enumeration.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "engines/simplex_form.hpp"
#include "movarek/checkpoint.hpp"
#include "movarek/engines.hpp"
#include "movarek/presolve.hpp"
#include "movarek/verify.hpp"
#include "engines/simplex_models.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;
using testing::kInf;
using testing::ModelBuilder;
using testing::simplex_options;

constexpr const char* kDefaultMessage =
    "Revised primal simplex; own pivot/search logic with Eigen sparse LU numerical basis kernel";

// The fingerprint a result must carry: that of the presolved model's form.
std::string presolved_fingerprint(const Model& m, const Options& o) {
  return standard_form_fingerprint(build_standard_form(prepare(m, o).model));
}

// x, y in [0, 1] with x - y = 0.2 and x + y = total; min x + 2y. Infeasible
// for a total above 1.8, which presolve's activity bounds do not see.
Model boxed_pair(double total) {
  ModelBuilder b;
  b.column(1, 0, 1);
  b.column(2, 0, 1);
  b.row({{0, 1}, {1, -1}}, 0.2, 0.2);
  b.row({{0, 1}, {1, 1}}, total, total);
  return b.build();
}

struct LpCase {
  const char* label;
  Model model;
  const char* status;
  const char* message;
  double objective;  // in the model's own sense; NaN: not checked
};

std::vector<LpCase> small_lps() {
  std::vector<LpCase> cases;
  cases.push_back({"worked example", testing::worked_example(), "OPTIMAL", kDefaultMessage, -2.8});
  {
    ModelBuilder b;  // maximise 3x + 2y over a triangle
    b.column(3, 0, kInf);
    b.column(2, 0, kInf);
    b.row({{0, 1}, {1, 1}}, -kInf, 4);
    b.row({{0, 1}, {1, 3}}, -kInf, 6);
    b.row({{0, 1}}, -kInf, 3);
    Model m = b.build();
    m.sense = -1;
    for (double& c : m.c) c = -c;
    cases.push_back({"maximisation", m, "OPTIMAL", kDefaultMessage, 11.0});
  }
  cases.push_back({"boxed infeasible", boxed_pair(1.9), "INFEASIBLE", kDefaultMessage, NAN});
  // Short by 1e-7 (under tol in the verifier's scale): a ray proves that
  // much, but the solve accepts points that miss a row by as much, so it is
  // no verdict.
  cases.push_back(
      {"infeasible within the tolerance", boxed_pair(1.8000001), "UNKNOWN", kDefaultMessage, NAN});
  {
    ModelBuilder b;  // min -x with x - y <= 1: improving ray
    b.column(-1, 0, kInf);
    b.column(0, 0, kInf);
    b.row({{0, 1}, {1, -1}}, -kInf, 1);
    cases.push_back({"improving ray", b.build(), "UNKNOWN",
                     "Improving ray found; general recession certification required", NAN});
  }
  cases.push_back(
      {"degenerate cycling-prone", testing::beale(), "OPTIMAL", kDefaultMessage, -1.25});
  // One artificial stays basic: its row repeats another.
  cases.push_back(
      {"redundant equality", testing::redundant_equalities(), "OPTIMAL", kDefaultMessage, 1.25});
  {
    ModelBuilder b;  // free x and x <= 4 upper-bounded y: min x - y, x - y >= -2, x >= -3
    b.column(1, -kInf, kInf);
    b.column(-1, -kInf, 4);
    b.row({{0, 1}, {1, -1}}, -2, kInf);
    b.row({{0, 1}}, -3, kInf);
    cases.push_back({"free and split columns", b.build(), "OPTIMAL", kDefaultMessage, -2.0});
  }
  {
    ModelBuilder b;  // ranged row 1 <= x + y <= 3 with min -x - 2y
    b.column(-1, 0, kInf);
    b.column(-2, 0, kInf);
    b.row({{0, 1}, {1, 1}}, 1, 3);
    b.row({{0, 1}, {1, -1}}, -1, 1);
    cases.push_back({"ranged rows", b.build(), "OPTIMAL", kDefaultMessage, -5.0});
  }
  {
    ModelBuilder b;  // x - y >= -2, -x - y <= -1: right-hand sides below zero
    b.column(1, 0, kInf);
    b.column(0.1, 0, kInf);
    b.row({{0, 1}, {1, -1}}, -2, kInf);
    b.row({{0, -1}, {1, -1}}, -kInf, -1);
    cases.push_back({"negative right-hand sides", b.build(), "OPTIMAL", kDefaultMessage, 0.1});
  }
  return cases;
}

TEST(SolveSimplex, SmallLpsOfEveryKind) {
  for (const LpCase& c : small_lps()) {
    SCOPED_TRACE(c.label);
    const Options o = simplex_options();
    const Result r = solve_simplex(c.model, o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.method, "revised-primal-simplex");
    EXPECT_EQ(r.reason, "Explicit CPU simplex request");
    EXPECT_EQ(r.basis_fingerprint, presolved_fingerprint(c.model, o));
    ASSERT_EQ(r.primal.size(), c.model.c.size());
    ASSERT_EQ(r.dual.size(), c.model.row_lower.size());
    if (!std::isnan(c.objective)) {
      EXPECT_NEAR(r.accuracy.objective * c.model.sense, c.objective, 1e-9);
      EXPECT_LE(r.accuracy.kkt_error, o.tol);
      EXPECT_EQ(verify(c.model, r.primal, r.dual).kkt_error, r.accuracy.kkt_error);
    }
    if (std::string(c.status) == "INFEASIBLE") {
      ASSERT_EQ(r.dual_ray.size(), c.model.row_lower.size());
      EXPECT_GT(r.verified_margin, 0.0);
      EXPECT_EQ(Verifier(c.model).infeasibility_bound(r.dual_ray), r.verified_margin);
    } else {
      EXPECT_TRUE(r.dual_ray.empty());
    }
  }
}

TEST(SolveSimplex, WarmStartedDualSimplexCertifiesInfeasibility) {
  const Options o = simplex_options();
  const Result feasible = solve_simplex(boxed_pair(1.0), o);
  ASSERT_EQ(feasible.status, "OPTIMAL");
  EXPECT_NEAR(feasible.accuracy.objective, 1.4, 1e-12);  // x = 0.6, y = 0.4

  // The same basis is dual feasible and optimal again: no iteration.
  Options warm = o;
  warm.warm_start_basis = feasible.basis;
  warm.warm_start_basis_fingerprint = feasible.basis_fingerprint;
  const Result again = solve_simplex(boxed_pair(1.0), warm);
  EXPECT_EQ(again.status, "OPTIMAL");
  EXPECT_EQ(again.method, "revised-dual-simplex");
  EXPECT_EQ(again.iterations, 0);

  // With x + y = 1.9 the dual simplex finds a row of B^-1 that proves
  // infeasibility; mapped as a Farkas ray it is certified on the input.
  const Result r = solve_simplex(boxed_pair(1.9), warm);
  EXPECT_EQ(r.status, "INFEASIBLE");
  EXPECT_EQ(r.method, "revised-dual-simplex");
  ASSERT_EQ(r.dual_ray.size(), 2u);
  EXPECT_GT(r.verified_margin, 0.0);
  EXPECT_EQ(Verifier(boxed_pair(1.9)).infeasibility_bound(r.dual_ray), r.verified_margin);
  // Short by no more than the tolerance: the dual simplex's ray is no verdict either.
  const Result within = solve_simplex(boxed_pair(1.8000001), warm);
  EXPECT_EQ(within.method, "revised-dual-simplex");
  EXPECT_EQ(within.status, "UNKNOWN");
  EXPECT_TRUE(within.dual_ray.empty());
}

TEST(SolveSimplex, AutomaticRunsSayTheAdvisorChose) {
  Options o = simplex_options();
  o.method = "auto";
  const Result r = solve_simplex(boxed_pair(1.0), o);
  EXPECT_EQ(r.reason, "Compact CPU LP selected by automatic method policy");
}

TEST(SolveSimplex, PresolveVerdictsAndLimits) {
  ModelBuilder b;  // x + y >= 3 with x, y <= 1: presolve's activity bounds
  b.column(1, 0, 1);
  b.column(1, 0, 1);
  b.row({{0, 1}, {1, 1}}, 3, kInf);
  const Result presolved = solve_simplex(b.build(), simplex_options());
  EXPECT_EQ(presolved.status, "INFEASIBLE");
  EXPECT_EQ(presolved.message.rfind("Verified disjoint row activity bounds", 0), 0u);
  EXPECT_EQ(presolved.method, "revised-primal-simplex");
  EXPECT_TRUE(presolved.primal.empty());
  EXPECT_TRUE(presolved.dual.empty());

  Options stopped = simplex_options();
  stopped.time_limit = 0;
  const Result early = solve_simplex(boxed_pair(1.0), stopped);
  EXPECT_EQ(early.status, "TIME_LIMIT");
  EXPECT_EQ(early.message, "Stopped during presolve/scaling before iteration work");

  Options none = simplex_options();
  none.iteration_limit = 0;
  const Result limited = solve_simplex(boxed_pair(1.0), none);
  EXPECT_EQ(limited.status, "ITERATION_LIMIT");
  EXPECT_EQ(limited.primal.size(), 2u);
  EXPECT_TRUE(limited.accuracy.finite);
}

TEST(SolveSimplex, RowLimitBoundaryAndRefusals) {
  // Rows (1 + i) x <= 1 over x >= 0: no bound row, nothing for presolve.
  const auto rows = [](int count) {
    ModelBuilder b;
    b.column(-1, 0, kInf);
    for (int i = 0; i < count; ++i) b.row({{0, 1.0 + i}}, -kInf, 1);
    return b.build();
  };
  const Result at_limit = solve_simplex(rows(4096), simplex_options());
  EXPECT_EQ(at_limit.status, "OPTIMAL");
  EXPECT_NEAR(at_limit.primal[0], 1.0 / 4096, 1e-15);
  const Result over = solve_simplex(rows(4097), simplex_options());
  EXPECT_EQ(over.status, "UNSUPPORTED");
  EXPECT_EQ(over.message, "Simplex transformed-row safety limit exceeded; use PDHG");

  ModelBuilder q;
  q.column(1, 0, kInf, 2.0);
  q.row({{0, 1}}, 1, kInf);
  const Result qp = solve_simplex(q.build(), simplex_options());
  EXPECT_EQ(qp.status, "UNSUPPORTED");
  EXPECT_EQ(qp.message, "CPU simplex supports LP relaxations only");
  EXPECT_EQ(qp.verification_seconds, 0.0);
  EXPECT_EQ(qp.preprocess_seconds, 0.0);
  for (const char* device : {"cuda", "hip"}) {
    Options gpu = simplex_options();
    gpu.device = device;
    EXPECT_EQ(solve_simplex(boxed_pair(1.0), gpu).status, "UNSUPPORTED") << device;
  }
}

TEST(SolveSimplex, CheckpointResumesAndTamperedCheckpointsFail) {
  const Model m = boxed_pair(1.9);
  const auto dir = testing::fresh_temp_dir("simplex-entry-resume");
  Options first = simplex_options();
  first.checkpoint_out = (dir / "ck.json").string();
  first.checkpoint_nodes = 1;
  first.iteration_limit = 1;
  ASSERT_EQ(solve_simplex(m, first).status, "ITERATION_LIMIT");
  Options rest = simplex_options();
  rest.resume = first.checkpoint_out;
  const Result whole = solve_simplex(m, simplex_options());
  const Result resumed = solve_simplex(m, rest);
  EXPECT_EQ(resumed.status, whole.status);
  EXPECT_EQ(resumed.iterations, whole.iterations);
  EXPECT_EQ(resumed.basis, whole.basis);

  // Errors reading the checkpoint reach the caller.
  std::ifstream in(first.checkpoint_out);
  nlohmann::json document = nlohmann::json::parse(in);
  document["phase"] = 3;
  write_engine_checkpoint(first.checkpoint_out, document);
  expect_error([&] { solve_simplex(m, rest); }, "Invalid simplex checkpoint phase");
  Options other = rest;
  other.tol = 1e-7;
  expect_error([&] { solve_simplex(m, other); }, "Solver checkpoint model/configuration mismatch");
  std::filesystem::remove_all(dir);
}

// ---- random LPs against vertex enumeration --------------------------------

// The best objective over the vertices of {x : row and column bounds}, or
// NaN when no vertex is feasible. Every column must be boxed by its bounds
// or by rows, so that a feasible model has an optimal vertex.
double enumerate_vertices(const Model& m) {
  const std::size_t n = m.c.size();
  const std::size_t rows = m.row_lower.size();
  // Constraint hyperplanes a'x = v: rows at each finite bound, columns at theirs.
  std::vector<std::pair<std::vector<double>, double>> planes;
  std::vector<std::vector<double>> dense(rows, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < rows; ++i)
    for (std::int64_t k = m.A.row_ptr[i]; k < m.A.row_ptr[i + 1]; ++k)
      dense[i][m.A.col_idx[k]] = m.A.values[k];
  for (std::size_t i = 0; i < rows; ++i)
    for (double v : {m.row_lower[i], m.row_upper[i]})
      if (std::isfinite(v)) planes.emplace_back(dense[i], v);
  for (std::size_t j = 0; j < n; ++j)
    for (double v : {m.col_lower[j], m.col_upper[j]})
      if (std::isfinite(v)) {
        std::vector<double> e(n, 0.0);
        e[j] = 1.0;
        planes.emplace_back(e, v);
      }
  double best = NAN;
  std::vector<std::size_t> pick(n);
  const std::function<void(std::size_t, std::size_t)> choose = [&](std::size_t depth,
                                                                   std::size_t from) {
    if (depth == n) {
      std::vector<std::vector<double>> M(n, std::vector<double>(n + 1));
      for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t k = 0; k < n; ++k) M[r][k] = planes[pick[r]].first[k];
        M[r][n] = planes[pick[r]].second;
      }
      for (std::size_t p = 0; p < n; ++p) {
        std::size_t piv = p;
        for (std::size_t r = p + 1; r < n; ++r)
          if (std::fabs(M[r][p]) > std::fabs(M[piv][p])) piv = r;
        if (std::fabs(M[piv][p]) < 1e-9) return;  // not a vertex
        std::swap(M[p], M[piv]);
        for (std::size_t r = 0; r < n; ++r)
          if (r != p) {
            const double f = M[r][p] / M[p][p];
            for (std::size_t k = p; k <= n; ++k) M[r][k] -= f * M[p][k];
          }
      }
      std::vector<double> x(n);
      for (std::size_t k = 0; k < n; ++k) x[k] = M[k][n] / M[k][k];
      for (std::size_t j = 0; j < n; ++j)
        if (x[j] < m.col_lower[j] - 1e-7 || x[j] > m.col_upper[j] + 1e-7) return;
      for (std::size_t i = 0; i < rows; ++i) {
        double a = 0.0;
        for (std::size_t j = 0; j < n; ++j) a += dense[i][j] * x[j];
        if (a < m.row_lower[i] - 1e-7 || a > m.row_upper[i] + 1e-7) return;
      }
      double objective = 0.0;
      for (std::size_t j = 0; j < n; ++j) objective += m.c[j] * x[j];
      if (std::isnan(best) || objective < best) best = objective;
      return;
    }
    for (std::size_t k = from; k < planes.size(); ++k) {
      pick[depth] = k;
      choose(depth + 1, k + 1);
    }
  };
  choose(0, 0);
  return best;
}

// Up to 4 columns (boxed, half-bounded or free, the open sides closed by
// rows) and up to 4 rows of every kind with small integer coefficients.
Model random_lp(std::mt19937& gen) {
  std::uniform_int_distribution<int> count(1, 4), coefficient(-4, 4), kind(0, 4), side(0, 3);
  ModelBuilder b;
  const int n = count(gen);
  for (int j = 0; j < n; ++j) {
    const double lo = coefficient(gen), width = 1 + side(gen);
    switch (side(gen)) {
      case 0: b.column(coefficient(gen), lo, lo + width); break;
      case 1: b.column(coefficient(gen), lo, kInf); break;
      case 2: b.column(coefficient(gen), -kInf, lo); break;
      default: b.column(coefficient(gen), -kInf, kInf); break;
    }
  }
  for (int j = 0; j < n; ++j) b.row({{j, 1}}, -6, 6);  // closes every column
  const int rows = count(gen);
  for (int i = 0; i < rows; ++i) {
    std::vector<std::pair<std::int64_t, double>> terms;
    for (int j = 0; j < n; ++j)
      if (const int a = coefficient(gen); a != 0) terms.push_back({j, a});
    if (terms.empty()) terms.push_back({0, 1});
    const double v = coefficient(gen);
    switch (kind(gen)) {
      case 0: b.row(terms, v, v); break;
      case 1: b.row(terms, -kInf, v); break;
      case 2: b.row(terms, v, kInf); break;
      case 3: b.row(terms, v, v + 1 + side(gen)); break;
      default: b.row(terms, v - 3, v - 2); break;
    }
  }
  return b.build();
}

TEST(SolveSimplex, RandomLpsAgreeWithVertexEnumeration) {
  std::mt19937 gen(20240611);
  int certified = 0, optimal = 0;
  for (int t = 0; t < 300; ++t) {
    const Model m = random_lp(gen);
    const double best = enumerate_vertices(m);
    for (const bool presolve : {true, false}) {
      SCOPED_TRACE(std::to_string(t) + (presolve ? " presolved" : " raw"));
      Options o = simplex_options();
      o.presolve = presolve;
      const Result r = solve_simplex(m, o);
      if (std::isnan(best)) {
        // A ray whose reduced cost on a column with an infinite bound is zero
        // only up to rounding is beyond the verifier's outward enclosure:
        // such models stay "UNKNOWN", never "OPTIMAL".
        EXPECT_TRUE(r.status == "INFEASIBLE" || r.status == "UNKNOWN") << r.status;
        if (r.status == "INFEASIBLE" && (!presolve || !r.dual_ray.empty())) {
          EXPECT_GT(r.verified_margin, 0.0);
          ++certified;
        }
      } else {
        ASSERT_EQ(r.status, "OPTIMAL") << r.message;
        EXPECT_NEAR(r.accuracy.objective, best, 1e-7 * (1 + std::fabs(best)));
        ++optimal;
      }
    }
  }
  EXPECT_GT(certified, 20);
  EXPECT_GT(optimal, 200);
}

}  // namespace
}  // namespace movarek
