// Small random LPs with decimal data, as a user types them: coefficients and
// bounds like 0.1, 0.3, 3 and 1.7, fixed and tight columns, rows that hold at
// a planted decimal point with their bounds written as decimals. Doubles
// miss such rows by a few units in the last place, so presolve sees rows that
// are "violated" by round-off; other rows are moved off by a digit in the
// seventh place (within the tolerance) or by a lot (often infeasible). With
// the checks of an "INFEASIBLE" answer; shared by the presolve tests (a
// small sample) and bench/presolve_verdicts.cpp (the table).
#pragma once

#include <cmath>
#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"
#include "movarek/solver.hpp"
#include "movarek/verify.hpp"
#include "solver/model_builder.hpp"
#include "verify/ray_violation.hpp"

namespace movarek::testing {

inline Model random_decimal_lp(std::mt19937_64& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  auto any_of = [&](const std::vector<int>& v) {
    return v[static_cast<std::size_t>(pick(0, int(v.size()) - 1))];
  };

  ModelBuilder b;
  const int n = pick(2, 5);
  // Everything in tenths: column j's planted value is point[j] / 10.
  std::vector<int> point(n);
  std::vector<char> fixed(n);
  for (int j = 0; j < n; ++j) {
    const int c = pick(-20, 20);
    const int lo = any_of({0, 1, 3, 7, 17});
    const int kind = pick(0, 3);
    // Fixed, tight, boxed, or up to 10 (or without an upper bound).
    const int hi = kind == 0   ? lo
                   : kind == 1 ? lo + any_of({1, 2, 3})
                   : kind == 2 ? lo + pick(10, 50)
                               : 100;
    fixed[j] = hi == lo;
    point[j] = chance(0.5) ? lo : pick(lo, hi);
    b.column(c / 10.0, lo / 10.0, kind == 3 && chance(0.3) ? kInf : hi / 10.0);
  }
  const int m = pick(1, 4);
  for (int i = 0; i < m; ++i) {
    // A row over the fixed columns only now and then (empty after presolve).
    const bool only_fixed = chance(0.25);
    std::vector<std::pair<std::int64_t, double>> terms;
    long long hundredths = 0;
    double in_doubles = 0.0;
    for (int j = 0; j < n; ++j) {
      if (only_fixed ? !fixed[j] : chance(0.4)) continue;
      const int k = any_of({1, 3, 7, 17, 30, 10, 20, -1, -3, -17});
      terms.emplace_back(j, k / 10.0);
      hundredths += static_cast<long long>(k) * point[j];
      in_doubles += (k / 10.0) * (point[j] / 10.0);
    }
    if (terms.empty()) continue;
    // The row's value at the planted point as the user writes it, or now and
    // then as a double sum (the two differ by round-off).
    const double value = chance(0.2) ? in_doubles : hundredths / 100.0;
    // Now and then the bound moves off: by a lot (often infeasible), or by a
    // digit in the seventh place (as 2.0000001), within the tolerance.
    const double shift = chance(0.1)    ? any_of({-5, 5, 20}) / 10.0
                         : chance(0.15) ? any_of({-1, 1}) * 1e-7
                                        : 0.0;
    const int kind = pick(0, 3);
    const double lo = kind == 2 ? -kInf : value + shift;
    const double hi = kind == 1 ? kInf : kind == 3 ? value + shift + 1.0 : value + shift;
    b.row(terms, lo, hi);
    // The same row again with its bound taken the other way: identical rows
    // whose bounds cross by round-off.
    if (chance(0.2)) {
      const double other = value == in_doubles ? hundredths / 100.0 : in_doubles;
      b.row(terms, kind == 2 ? -kInf : other + shift, kind == 1 ? kInf : other + shift);
    }
  }
  if (b.model.row_lower.empty()) b.row({{0, 1.7}}, -kInf, 1.7 * b.model.col_upper[0] + 1.0);
  return b.build();
}

// Verdict on an "INFEASIBLE" answer.
enum class InfeasibleCheck {
  confirmed,   // infeasible beyond tol: certified
  wrong,       // a point within the column bounds misses no row by more than tol
  unresolved,  // neither shown
};

// The scaled row violation that `ray` proves of every point of the box.
inline double certified_violation(const Model& model, const std::vector<double>& ray) {
  if (ray.size() != model.row_lower.size()) return 0.0;
  return proven_row_violation(model, ray, Verifier(model).infeasibility_bound(ray));
}

// The smallest largest scaled row violation over the column box, as an LP
// in (x, t): min t with a_i x + (|lo_i| + 1) t >= lo_i and
// a_i x - (|hi_i| + 1) t <= hi_i, 0 <= t <= 1e12.
inline Model violation_lp(const Model& model) {
  ModelBuilder b;
  const auto n = static_cast<std::int64_t>(model.c.size());
  for (std::int64_t j = 0; j < n; ++j) b.column(0.0, model.col_lower[j], model.col_upper[j]);
  const std::int64_t t = b.column(1.0, 0.0, 1e12);
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(model.row_lower.size()); ++i) {
    std::vector<std::pair<std::int64_t, double>> terms;
    for (std::int64_t k = model.A.row_ptr[i]; k < model.A.row_ptr[i + 1]; ++k)
      terms.emplace_back(model.A.col_idx[k], model.A.values[k]);
    const double lo = model.row_lower[i], hi = model.row_upper[i];
    if (std::isfinite(lo)) {
      terms.emplace_back(t, std::fabs(lo) + 1.0);
      b.row(terms, lo, kInf);
      terms.pop_back();
    }
    if (std::isfinite(hi)) {
      terms.emplace_back(t, -(std::fabs(hi) + 1.0));
      b.row(terms, -kInf, hi);
    }
  }
  return b.build();
}

// Decides an "INFEASIBLE" answer `r` of `model` at tolerance tol without
// trusting the road that gave it: the answer's own ray, the rays and points
// of solves without presolve (simplex and PDHG), and the violation LP solved
// by the simplex method without presolve (its point measured on `model` by
// the verifier, its outward-rounded dual bound as the certificate).
inline InfeasibleCheck check_infeasible(const Model& model, const Result& r, double tol) {
  if (certified_violation(model, r.dual_ray) > tol) return InfeasibleCheck::confirmed;
  const std::vector<double> no_dual(model.row_lower.size(), 0.0);
  auto within_tol = [&](const std::vector<double>& x) {
    if (x.size() != model.c.size()) return false;
    const Accuracy a = verify(model, x, no_dual);
    return a.finite && a.primal_residual <= tol;
  };
  // An engine that fails with an error (PDHG's steps on an unbounded model)
  // tells nothing.
  auto solved = [&](const Model& m, const char* method) {
    Options o;
    o.method = method;
    o.device = "cpu";
    o.presolve = false;
    o.tol = tol;
    try {
      return solve(m, o);
    } catch (const std::exception&) {
      return Result();
    }
  };
  bool beyond = false;
  for (const char* method : {"simplex", "pdhg"}) {
    const Result plain = solved(model, method);
    if (within_tol(plain.primal)) return InfeasibleCheck::wrong;
    beyond = beyond || certified_violation(model, plain.dual_ray) > tol;
  }
  const Model lp = violation_lp(model);
  const Result least = solved(lp, "simplex");
  if (least.primal.size() == lp.c.size()) {
    const std::vector<double> x(least.primal.begin(), least.primal.end() - 1);
    if (within_tol(x)) return InfeasibleCheck::wrong;
    beyond = beyond || least.accuracy.dual_bound > tol;
  }
  return beyond ? InfeasibleCheck::confirmed : InfeasibleCheck::unresolved;
}

}  // namespace movarek::testing
