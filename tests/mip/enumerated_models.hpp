// Random small convex MILPs and MIQPs with free, one-sided and boxed columns,
// integer and continuous, and their answer by enumeration: every integer
// point of a bounded box, the continuous remainder of each solved by the
// system's own engines. Shared by the search tests and the measurement in
// bench/.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mip/search.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"
#include "movarek/solver.hpp"
#include "movarek/verify.hpp"

namespace movarek::testing {

struct MixedModel {
  Model model;
  bool quadratic = false;
  // Per column: the integer range that enumeration lists (integer columns
  // only; the model's bounds or the box row that keeps a free or one-sided
  // integer column inside it).
  std::vector<double> list_lo, list_hi;
  // The columns without a finite bound on some side.
  bool unbounded_integer = false;
  bool unbounded_continuous = false;
};

// A model of 3 to 10 columns, 1 to 5 integer ones (some binary, some free or
// one-sided with a row holding them in a small box), the rest continuous
// (boxed, one-sided or free; most of the unbounded ones stopped on the side
// their cost pulls them to by a row through them and up to two other
// columns, half of the one-sided ones priced toward their finite side); 1
// to 5 more rows with coefficients in quarters around a random point of the
// lattice (so most models are feasible; an equality off the lattice makes
// some infeasible); an objective of integer and half costs and, for a
// quadratic model, a convex Hessian B'B + E (E a positive diagonal on the
// columns B touches) with small integer entries, split into the diagonal d
// and the symmetric off-diagonal Q; sometimes a maximisation. Every number
// is a multiple of 1/4, so activities are exact and no row holds only
// within round-off. With `boxed`, every column has both bounds finite.
inline MixedModel random_mixed_model(std::mt19937_64& rng, bool quadratic, bool boxed = false) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  MixedModel out;
  out.quadratic = quadratic;
  Model& m = out.model;
  const int n = pick(3, 10);
  const int integers = pick(1, std::min(n, 5));
  out.list_lo.assign(n, 0.0);
  out.list_hi.assign(n, 0.0);
  std::vector<double> centre(n, 0.0);
  std::vector<Entry> entries;
  std::vector<int> box_rows;
  std::vector<int> support_rows;
  for (int j = 0; j < n; ++j) {
    double lo = 0.0, hi = 1.0;
    VarType type = VarType::binary;
    if (j < integers) {
      if (chance(0.6)) {
        type = VarType::integer;
        lo = pick(-2, 1);
        hi = lo + pick(1, 3);
        out.list_lo[j] = lo;
        out.list_hi[j] = hi;
        if (!boxed && chance(0.3)) {
          // Free or one-sided in the model, held in the listed range by a row.
          if (chance(0.5)) lo = -kInf;
          if (std::isfinite(lo) || chance(0.5)) hi = kInf;
          box_rows.push_back(j);
          out.unbounded_integer = true;
        }
      } else {
        out.list_hi[j] = 1.0;
      }
      centre[j] = out.list_lo[j] + pick(0, static_cast<int>(out.list_hi[j] - out.list_lo[j]));
    } else {
      type = VarType::continuous;
      lo = 0.5 * pick(-4, 0);
      hi = lo + 0.5 * pick(1, 6);
      centre[j] = lo + 0.5 * pick(0, static_cast<int>(2 * (hi - lo)));
      const int kind = boxed ? 0 : pick(0, 3);  // boxed, lower only, upper only, free
      if (kind == 1 || kind == 3) hi = kInf;
      if (kind == 2 || kind == 3) lo = -kInf;
      if (kind > 0) {
        out.unbounded_continuous = true;
        if (chance(0.7)) support_rows.push_back(j);
      }
    }
    double cost = type == VarType::continuous ? 0.5 * pick(-6, 6) : pick(-5, 5);
    // Half of the one-sided columns are priced toward their finite side.
    if ((cost < 0 && std::isinf(hi) && std::isfinite(lo)) ||
        (cost > 0 && std::isinf(lo) && std::isfinite(hi)))
      if (chance(0.5)) cost = -cost;
    m.c.push_back(cost);
    m.d.push_back(0.0);
    m.col_lower.push_back(lo);
    m.col_upper.push_back(hi);
    m.var_types.push_back(type);
    m.variable_names.push_back("x" + std::to_string(j));
  }
  const int rows = pick(1, 5);
  const double quarters[] = {0.5, 1.5, -0.5, 2.5, -0.25, 0.75};
  for (int i = 0; i < rows; ++i) {
    double activity = 0.0;
    int terms = 0;
    for (int j = 0; j < n; ++j) {
      if (!chance(0.6)) continue;
      double a = pick(1, 4) * (chance(0.4) ? -1.0 : 1.0);
      if (chance(0.25)) a = quarters[pick(0, 5)];
      entries.push_back({i, j, a});
      activity += a * centre[j];
      ++terms;
    }
    if (terms == 0) {
      const int j = pick(0, n - 1);
      entries.push_back({i, j, 1.0});
      activity += centre[j];
    }
    double lower = activity - 0.5 * pick(0, 4), upper = activity + 0.5 * pick(0, 4);
    if (chance(0.12)) lower = upper = activity + pick(-1, 1) * 0.5;
    else if (chance(0.35)) lower = -kInf;
    else if (chance(0.35)) upper = kInf;
    m.row_lower.push_back(lower);
    m.row_upper.push_back(upper);
    m.row_names.push_back("r" + std::to_string(i));
  }
  for (const int j : box_rows) {
    const auto i = static_cast<std::int64_t>(m.row_lower.size());
    entries.push_back({i, j, 1.0});
    m.row_lower.push_back(out.list_lo[j]);
    m.row_upper.push_back(out.list_hi[j]);
    m.row_names.push_back("box" + std::to_string(j));
  }
  for (const int j : support_rows) {
    // A row that stops column j on the side its cost pulls it to, through
    // it and up to two other columns: x_j + a'x >= b for a cost >= 0,
    // <= b otherwise.
    const auto i = static_cast<std::int64_t>(m.row_lower.size());
    entries.push_back({i, j, 1.0});
    double activity = centre[j];
    for (int t = 0; t < 2; ++t) {
      const int k = pick(0, n - 1);
      if (k == j || std::any_of(entries.end() - t, entries.end(),
                                [&](const Entry& e) { return e.col == k; }))
        continue;
      const double a = pick(1, 3) * (chance(0.5) ? -1.0 : 1.0);
      entries.push_back({i, k, a});
      activity += a * centre[k];
    }
    const bool lower = m.c[j] >= 0.0;
    m.row_lower.push_back(lower ? activity - 0.5 * pick(0, 2) : -kInf);
    m.row_upper.push_back(lower ? kInf : activity + 0.5 * pick(0, 2));
    m.row_names.push_back("support" + std::to_string(j));
  }
  m.A = Sparse::build(static_cast<std::int64_t>(m.row_lower.size()), n, entries);
  if (quadratic) {
    // H = B'B + diag(e): convex; integer entries.
    std::vector<double> h(static_cast<std::size_t>(n * n), 0.0);
    const int factors = pick(1, n);
    for (int r = 0; r < factors; ++r) {
      std::vector<double> b(n, 0.0);
      for (int j = 0; j < n; ++j)
        if (chance(0.5)) b[j] = pick(-2, 2);
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) h[j * n + k] += b[j] * b[k];
    }
    // Every column the factors touch gets a positive diagonal term, so the
    // Hessian is definite there and zero elsewhere: the convexity check by
    // elimination then meets no pivot that round-off leaves near zero.
    for (int j = 0; j < n; ++j)
      if (h[j * n + j] != 0.0 || chance(0.2)) h[j * n + j] += pick(1, 2);
    std::vector<Entry> q;
    for (int j = 0; j < n; ++j) {
      m.d[j] = h[j * n + j];
      for (int k = 0; k < n; ++k)
        if (k != j && h[j * n + k] != 0.0) q.push_back({j, k, h[j * n + k]});
    }
    if (!q.empty()) m.Q = Sparse::build(n, n, q);
  }
  if (chance(0.2)) {
    // A maximisation: the stored (minimisation) form is the one above.
    m.sense = -1.0;
    m.offset = pick(-3, 3);
  }
  m.validate();
  return out;
}

// The answer of a model by enumeration.
struct EnumeratedAnswer {
  enum Kind { feasible, infeasible, unbounded, undecided } kind = undecided;
  double optimum = std::numeric_limits<double>::infinity();  // stored (minimisation) form
};

// The continuous remainder of the model with the integer columns fixed at x
// (only their entries are read): a model over the continuous columns, in
// their order, whose objective includes the fixed part. Rows without a
// continuous column are left out; `holds` tells whether they hold at x
// (exactly: every number is a multiple of 1/4).
struct Remainder {
  Model model;
  bool holds = true;
};
inline Remainder remainder_model(const Model& m, const std::vector<double>& x) {
  const std::size_t n = m.c.size();
  std::vector<std::int64_t> position(n, -1);
  Remainder out;
  Model& r = out.model;
  r.offset = m.offset;
  r.sense = m.sense;
  for (std::size_t j = 0; j < n; ++j) {
    if (m.var_types[j] != VarType::continuous) {
      r.offset += m.c[j] * x[j] + 0.5 * m.d[j] * x[j] * x[j];
      continue;
    }
    position[j] = static_cast<std::int64_t>(r.c.size());
    r.c.push_back(m.c[j]);
    r.d.push_back(m.d[j]);
    r.col_lower.push_back(m.col_lower[j]);
    r.col_upper.push_back(m.col_upper[j]);
    r.var_types.push_back(VarType::continuous);
    r.variable_names.push_back(m.variable_names[j]);
  }
  std::vector<Entry> q;
  for (std::size_t j = 0; j < n; ++j)
    for (std::int64_t k = m.Q.row_ptr.empty() ? 0 : m.Q.row_ptr[j];
         !m.Q.row_ptr.empty() && k < m.Q.row_ptr[j + 1]; ++k) {
      const std::size_t l = static_cast<std::size_t>(m.Q.col_idx[k]);
      const double v = m.Q.values[k];
      if (position[j] >= 0 && position[l] >= 0)
        q.push_back({position[j], position[l], v});
      else if (position[j] >= 0)
        r.c[position[j]] += v * x[l];
      else if (position[l] < 0)
        r.offset += 0.5 * v * x[j] * x[l];
    }
  const auto columns = static_cast<std::int64_t>(r.c.size());
  if (!q.empty()) r.Q = Sparse::build(columns, columns, q);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < m.row_lower.size(); ++i) {
    double fixed = 0.0;
    std::vector<Entry> row;
    const auto at = static_cast<std::int64_t>(r.row_lower.size());
    for (std::int64_t k = m.A.row_ptr[i]; k < m.A.row_ptr[i + 1]; ++k) {
      const auto j = static_cast<std::size_t>(m.A.col_idx[k]);
      if (position[j] >= 0)
        row.push_back({at, position[j], m.A.values[k]});
      else
        fixed += m.A.values[k] * x[j];
    }
    if (row.empty()) {
      out.holds = out.holds && fixed >= m.row_lower[i] && fixed <= m.row_upper[i];
      continue;
    }
    entries.insert(entries.end(), row.begin(), row.end());
    r.row_lower.push_back(m.row_lower[i] - fixed);
    r.row_upper.push_back(m.row_upper[i] - fixed);
    r.row_names.push_back(m.row_names[i]);
  }
  r.A = Sparse::build(static_cast<std::int64_t>(r.row_lower.size()), columns, entries);
  return out;
}

// The least total violation of the rows of a continuous model over its
// column bounds: the simplex method on the elastic model (one column per
// finite row side, each at cost 1). +inf when that is not "OPTIMAL".
inline double least_violation(const Model& model) {
  Model e = model;
  e.c.assign(e.c.size(), 0.0);
  e.d.assign(e.d.size(), 0.0);
  e.Q = Sparse();
  e.offset = 0.0;
  e.sense = 1.0;
  std::vector<Entry> entries;
  for (std::int64_t i = 0; i < model.A.rows; ++i)
    for (std::int64_t k = model.A.row_ptr[i]; k < model.A.row_ptr[i + 1]; ++k)
      entries.push_back({i, model.A.col_idx[k], model.A.values[k]});
  const auto m = static_cast<std::int64_t>(model.row_lower.size());
  for (std::int64_t i = 0; i < m; ++i)
    for (const double side : {1.0, -1.0}) {
      const double bound = side > 0 ? model.row_lower[i] : model.row_upper[i];
      if (!std::isfinite(bound)) continue;
      // +s helps a row short of its lower bound, -s one past its upper bound.
      entries.push_back({i, static_cast<std::int64_t>(e.c.size()), side});
      e.c.push_back(1.0);
      e.d.push_back(0.0);
      e.col_lower.push_back(0.0);
      e.col_upper.push_back(std::numeric_limits<double>::infinity());
      e.var_types.push_back(VarType::continuous);
      e.variable_names.push_back("s" + std::to_string(e.c.size()));
    }
  e.A = Sparse::build(m, static_cast<std::int64_t>(e.c.size()), entries);
  Options o;
  o.device = "cpu";
  o.method = "simplex";
  o.tol = 1e-9;
  const Result r = solve_relaxation(e, o);
  return r.status == "OPTIMAL" && r.accuracy.finite ? r.accuracy.objective
                                                     : std::numeric_limits<double>::infinity();
}

// The answer of a continuous remainder. A model without columns is feasible
// at its offset. Every solve goes through solve_relaxation (an engine's
// error is a status there). Feasibility first: infeasible when the least
// violation of the rows exceeds 1e-7 (the data are multiples of 1/4, an
// infeasible remainder misses by far more), undecided unless it is below
// 1e-9. Then the objective: the simplex method at tolerance 1e-9 (a linear
// model), the advisor's choice at 1e-8 (a quadratic one, or when the
// simplex method ends otherwise); an "OPTIMAL" answer decides. Any other end (an unbounded
// model is one) is decided on copies whose infinite column bounds are
// replaced by +-1e4 and by +-1e5: unbounded when the objective falls
// further with the larger box; the smaller box's optimum when the two agree
// and no replaced bound is active there (a convex model's point that is
// optimal with inactive extra bounds is optimal without them).
inline EnumeratedAnswer remainder_answer(const Model& model, bool quadratic) {
  if (model.c.empty()) return {EnumeratedAnswer::feasible, model.offset};
  const double violation = model.row_lower.empty() ? 0.0 : least_violation(model);
  if (violation > 1e-7) return {EnumeratedAnswer::infeasible};
  if (!(violation < 1e-9)) return {};
  const bool qp = quadratic && model.is_qp();
  const auto decide = [&](const Model& m) {
    Options o;
    o.device = "cpu";
    o.method = qp ? "auto" : "simplex";
    o.tol = qp ? 1e-8 : 1e-9;
    o.time_limit = 30;
    Result r = solve_relaxation(m, o);
    if (r.status != "OPTIMAL") {
      o.method = "auto";
      o.tol = 1e-8;
      r = solve_relaxation(m, o);
    }
    return r;
  };
  const Result r = decide(model);
  if (r.status == "OPTIMAL" && r.accuracy.finite)
    return {EnumeratedAnswer::feasible, r.accuracy.objective};
  const auto boxed = [&](double size) {
    Model m = model;
    for (double& lo : m.col_lower) lo = std::max(lo, -size);
    for (double& hi : m.col_upper) hi = std::min(hi, size);
    return decide(m);
  };
  const Result small = boxed(1e4);
  const Result large = boxed(1e5);
  if (small.status != "OPTIMAL" || large.status != "OPTIMAL" || !small.accuracy.finite ||
      !large.accuracy.finite)
    return {};
  const double value = small.accuracy.objective;
  if (large.accuracy.objective < value - 1e-6 * (1.0 + std::fabs(value)))
    return {EnumeratedAnswer::unbounded, -std::numeric_limits<double>::infinity()};
  for (const double v : small.primal)
    if (std::fabs(v) > 0.5e4) return {};
  return {EnumeratedAnswer::feasible, value};
}

// Lists every integer point of the listed ranges and finds the answer of
// its continuous remainder (remainder_answer; rows over integer columns
// alone are tested exactly). An infeasible remainder drops the point, an
// unbounded one makes the model unbounded, an undecided one the answer.
inline EnumeratedAnswer enumerated_answer(const MixedModel& s) {
  const Model& m = s.model;
  const std::size_t n = m.c.size();
  std::vector<std::size_t> integer_columns;
  for (std::size_t j = 0; j < n; ++j)
    if (m.var_types[j] != VarType::continuous) integer_columns.push_back(j);
  EnumeratedAnswer answer;
  answer.kind = EnumeratedAnswer::infeasible;
  std::vector<double> x(n, 0.0);
  for (const std::size_t j : integer_columns) x[j] = s.list_lo[j];
  while (true) {
    const Remainder rest = remainder_model(m, x);
    if (rest.holds) {
      const EnumeratedAnswer part = remainder_answer(rest.model, s.quadratic);
      if (part.kind == EnumeratedAnswer::unbounded || part.kind == EnumeratedAnswer::undecided)
        return part;
      if (part.kind == EnumeratedAnswer::feasible &&
          (answer.kind != EnumeratedAnswer::feasible || part.optimum < answer.optimum))
        answer = part;
    }
    std::size_t k = 0;
    for (; k < integer_columns.size() && x[integer_columns[k]] == s.list_hi[integer_columns[k]];
         ++k)
      x[integer_columns[k]] = s.list_lo[integer_columns[k]];
    if (k == integer_columns.size()) return answer;
    x[integer_columns[k]] += 1.0;
  }
}

// How a search's result compares with the enumerated answer.
struct Verdict {
  std::string wrong;           // empty, or what is wrong
  bool unknown_holding = false;  // "UNKNOWN" with an incumbent within the gap of the optimum
};

// A result is wrong when it says "OPTIMAL" of a model without an optimum or
// with an incumbent worse than the optimum beyond the gap, "INFEASIBLE" of a
// feasible model, has a best bound above the optimum, or an incumbent that
// does not meet the model within the tolerances. Comparisons allow
// 1e-6 (1 + |optimum|): the remainders are solved to 1e-8 relative or
// better, and an incumbent may use the tolerance of the rows.
inline Verdict judge(const MixedModel& s, const EnumeratedAnswer& answer, const Result& r,
                     const Options& options) {
  Verdict v;
  const double slack = 1e-6 * (1.0 + std::fabs(answer.optimum));
  const bool incumbent = !r.primal.empty();
  if (incumbent) {
    const Accuracy a = verify(s.model, r.primal, std::vector<double>(s.model.row_lower.size()));
    if (!a.finite || a.primal_residual > options.tol || a.integrality > options.integer_tol)
      v.wrong = "incumbent does not meet the model";
  }
  switch (answer.kind) {
    case EnumeratedAnswer::infeasible:
      if (r.status == "OPTIMAL") v.wrong = "OPTIMAL of an infeasible model";
      break;
    case EnumeratedAnswer::unbounded:
      if (r.status == "OPTIMAL" || r.status == "INFEASIBLE" || std::isfinite(r.best_bound))
        v.wrong = r.status + " (best bound finite) of an unbounded model";
      break;
    case EnumeratedAnswer::feasible: {
      const double opt = answer.optimum;
      if (r.status == "INFEASIBLE") v.wrong = "INFEASIBLE of a feasible model";
      if (r.best_bound > opt + slack) v.wrong = "best bound above the optimum";
      const double objective = r.accuracy.objective;
      const double within = options.mip_gap * std::max(std::fabs(objective), 1.0) + slack;
      if (r.status == "OPTIMAL" && (!incumbent || objective > opt + within))
        v.wrong = "OPTIMAL with an incumbent worse than the optimum";
      v.unknown_holding = r.status == "UNKNOWN" && incumbent && objective <= opt + within;
      break;
    }
    case EnumeratedAnswer::undecided:
      break;
  }
  return v;
}

}  // namespace movarek::testing
