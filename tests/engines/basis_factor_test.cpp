// The basis of a simplex run: factorisation, FTRAN/BTRAN through the eta
// file, the refactorisation at 40 changes and the reduced costs.
#include "engines/basis_factor.hpp"

#include <cmath>
#include <random>

#include "solver/tiny_models.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;
using testing::kInf;
using testing::tiny_model;

// rows at-most rows over `cols` columns with pseudo-random dense entries.
Model dense_lp(std::int64_t rows, std::int64_t cols, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<Entry> entries;
  for (std::int64_t i = 0; i < rows; ++i)
    for (std::int64_t j = 0; j < cols; ++j)
      if ((i + j) % 3 != 0) entries.push_back({i, j, value(gen)});
  return tiny_model(rows, cols, entries, std::vector<double>(cols, -1.0),
                    std::vector<double>(cols, 0.0), std::vector<double>(cols, kInf),
                    std::vector<double>(rows, -kInf), std::vector<double>(rows, 1.0));
}

// B v, B taken column by column from the form.
std::vector<double> times_basis(const StandardForm& f, const std::vector<double>& v) {
  std::vector<double> out(f.b.size(), 0.0);
  for (std::size_t k = 0; k < f.basis.size(); ++k)
    for (std::int64_t e = f.At.row_ptr[f.basis[k]]; e < f.At.row_ptr[f.basis[k] + 1]; ++e)
      out[f.At.col_idx[e]] += f.At.values[e] * v[k];
  return out;
}

// B' v.
std::vector<double> times_basis_transposed(const StandardForm& f, const std::vector<double>& v) {
  std::vector<double> out(f.b.size(), 0.0);
  for (std::size_t k = 0; k < f.basis.size(); ++k)
    for (std::int64_t e = f.At.row_ptr[f.basis[k]]; e < f.At.row_ptr[f.basis[k] + 1]; ++e)
      out[k] += f.At.values[e] * v[f.At.col_idx[e]];
  return out;
}

void expect_near_vector(const std::vector<double>& a, const std::vector<double>& b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << "entry " << i;
}

// A form with its basis state, plus the eta columns as the textbook dense
// product form would keep them, for exact comparisons.
struct BasisRun {
  StandardForm form;
  BasisState state;
  std::vector<std::pair<std::int32_t, std::vector<double>>> dense_etas;

  explicit BasisRun(const Model& m) : form(build_standard_form(m)), state(form) {}

  // Exchanges the nonbasic column q into the row with the largest |alpha|.
  void exchange(std::int32_t q) {
    std::vector<double> alpha;
    state.ftran_column(q, alpha);
    std::int32_t r = 0;
    for (std::int32_t i = 1; i < state.rows(); ++i)
      if (std::fabs(alpha[i]) > std::fabs(alpha[r])) r = i;
    const std::size_t before = state.eta_count();
    state.replace_basis_column(q, r, alpha);
    if (state.eta_count() > before) dense_etas.emplace_back(r, alpha);
    else dense_etas.clear();
  }

  std::vector<double> dense_ftran(const std::vector<double>& rhs) const {
    std::vector<double> v = lu_solve(state.factor(), rhs, false);
    for (const auto& [p, e] : dense_etas) {
      const double g = v[p] / e[p];
      for (std::size_t i = 0; i < v.size(); ++i)
        if (static_cast<std::int32_t>(i) != p) v[i] = v[i] - e[i] * g;
      v[p] = g;
    }
    return v;
  }

  std::vector<double> dense_btran(const std::vector<double>& rhs) const {
    std::vector<double> v = rhs;
    for (auto it = dense_etas.rbegin(); it != dense_etas.rend(); ++it) {
      const auto& [p, e] = *it;
      double s = 0.0;
      for (std::size_t i = 0; i < v.size(); ++i)
        if (static_cast<std::int32_t>(i) != p) s += e[i] * v[i];
      v[p] = (v[p] - s) / e[p];
    }
    return lu_solve(state.factor(), v, true);
  }
};

TEST(BasisFactor, EmptyBasisAndIdentityBeforeTheFirstFactorisation) {
  StandardForm empty = build_standard_form(tiny_model(0, 0, {}, {}, {}, {}, {}, {}));
  BasisFactor factor;
  factorize_basis(factor, empty, empty.basis);
  EXPECT_FALSE(factor.factorized);
  EXPECT_TRUE(lu_solve(factor, {}, false).empty());
  BasisState none(empty);
  EXPECT_TRUE(none.solve({}, false).empty());

  BasisRun run(dense_lp(3, 4, 1));
  const std::vector<double> r = {1.5, -2, 0.25};
  EXPECT_EQ(run.state.solve(r, false), r);
  EXPECT_EQ(run.state.solve(r, true), r);
  EXPECT_EQ(run.state.basic_values(), run.form.b);
}

TEST(BasisFactor, SolvesReproduceTheRightHandSideThroughFortyChanges) {
  BasisRun run(dense_lp(6, 60, 7));
  const std::vector<double> r = {1, -2, 3, 0.5, -1, 2};
  for (std::int32_t q = 0; q < 40; ++q) {
    run.exchange(q);
    SCOPED_TRACE(q);
    // 39 changes keep 39 records; the 40th is folded into a new factorisation.
    EXPECT_EQ(run.state.eta_count(), q < 39 ? static_cast<std::size_t>(q + 1) : 0u);
    if (q == 0 || q == 38 || q == 39) {
      expect_near_vector(times_basis(run.form, run.state.solve(r, false)), r, 1e-9);
      expect_near_vector(times_basis_transposed(run.form, run.state.solve(r, true)), r, 1e-9);
    }
  }
  EXPECT_TRUE(run.state.factor().factorized);
  const std::vector<double> after = run.state.solve(r, false);
  EXPECT_EQ(after, lu_solve(run.state.factor(), r, false));
  EXPECT_EQ(run.state.solve(r, true), lu_solve(run.state.factor(), r, true));
}

TEST(BasisFactor, SparseEtaFileAndKeptBasicValuesEqualTheDenseProductForm) {
  BasisRun run(dense_lp(8, 90, 3));
  std::vector<double> r(8);
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = std::sin(1.0 + static_cast<double>(i));
  run.state.refactorize();
  for (std::int32_t q = 0; q < 85; ++q) {
    run.exchange(q);
    if (q % 7 == 0) (void)run.state.basic_values();  // applies the records seen so far
    SCOPED_TRACE(q);
    ASSERT_EQ(run.state.solve(r, false), run.dense_ftran(r));
    ASSERT_EQ(run.state.solve(r, true), run.dense_btran(r));
    ASSERT_EQ(run.state.basic_values(), run.dense_ftran(run.form.b));
  }
}

TEST(BasisFactor, SingularBasisFailsAndKeepsTheFactor) {
  BasisRun run(dense_lp(3, 4, 2));
  run.state.refactorize();
  BasisFactor factor = run.state.factor();
  expect_error([&] { factorize_basis(factor, run.form, {0, 0, 1}); },
               "Sparse simplex basis factorization failed");
  EXPECT_TRUE(factor.factorized);
  const std::vector<double> r = {1, 2, 3};
  EXPECT_EQ(lu_solve(factor, r, false), r);  // still the slack basis, the identity
}

TEST(BasisFactor, ABasisWhoseFactorsMayNotFitIsRefused) {
  // A 4096-row basis of random columns (four entries each): its sparse LU
  // fills in to over three million entries, more than 50 MiB, of the 16 MiB
  // left.
  constexpr std::int64_t m = 4096;
  std::mt19937 gen(5);
  std::uniform_int_distribution<std::int64_t> row(0, m - 1);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  StandardForm form;
  std::vector<Entry> columns;
  for (std::int64_t k = 0; k < m; ++k) {
    columns.push_back({k, k, 4.0});
    for (int e = 0; e < 3; ++e) columns.push_back({k, row(gen), value(gen)});
  }
  form.At = Sparse::build(m, m, columns);
  std::vector<std::int32_t> basis(m);
  for (std::int32_t k = 0; k < m; ++k) basis[k] = k;
  const std::string outcome = testing::describe_with_memory_limit(16 << 20, [&] {
    BasisFactor factor;
    try {
      factorize_basis(factor, form, basis);
    } catch (const std::exception& error) {
      return std::string(error.what()) + (factor.factorized ? "; factorized" : "");
    }
    return std::string("factorized");
  });
  EXPECT_EQ(outcome.rfind("Out of memory in simplex basis factorization: the sparse LU factors of "
                          "order 4096 may need up to ",
                          0),
            0u)
      << outcome;
}

TEST(BasisFactor, NonfiniteSolveFails) {
  BasisRun run(dense_lp(3, 4, 2));
  run.state.refactorize();
  expect_error([&] { lu_solve(run.state.factor(), {1, kInf, 0}, false); },
               "Nonfinite sparse simplex basis solve");
}

TEST(BasisFactor, ReducedCostsAndTheDualFeasibilityThreshold) {
  // x0 with cost c0 in an at-most row, x1 in an equality row (artificial basic).
  const auto with_cost = [](double c0) {
    return tiny_model(2, 2, {{0, 0, 1}, {1, 1, 1}}, {c0, 2}, {0, 0}, {kInf, kInf}, {-kInf, 1},
                      {4, 1});
  };
  for (const auto& [cost, feasible] : {std::pair{-1e-10, true}, std::pair{-2e-10, false}}) {
    StandardForm f = build_standard_form(with_cost(cost));
    BasisState state(f);
    state.dual_feasible = true;
    const std::vector<double> d = state.compute_reduced_costs();
    EXPECT_EQ(d[0], cost);
    EXPECT_EQ(state.dual_feasible, feasible) << cost;
  }
  // With x1 basic in the equality row a large negative reduced cost of the
  // nonbasic artificial does not count; basic columns get d = 0.
  StandardForm f = build_standard_form(with_cost(1));
  BasisState state(f);
  std::vector<double> alpha;
  state.ftran_column(1, alpha);
  state.replace_basis_column(1, 1, alpha);
  state.dual_feasible = true;
  const std::vector<double> d = state.compute_reduced_costs();
  EXPECT_EQ(state.duals, (std::vector<double>{0, 2}));
  EXPECT_EQ(d[1], 0.0);
  EXPECT_EQ(d[3], -2.0);
  EXPECT_TRUE(state.dual_feasible);
}

}  // namespace
}  // namespace movarek
