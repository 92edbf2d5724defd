// Integer models for the tests of the search: random small ones whose
// optimum is found by listing every feasible point, and tiny ones written
// out by hand.
#pragma once

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mip/integer_models.hpp"
#include "movarek/mip.hpp"
#include "movarek/verify.hpp"
#include "solver/model_builder.hpp"

namespace movarek::testing {

// A random small model for the search: 4 to 8 binary or integer columns
// and maybe one continuous column last (the layout for_each_feasible_point
// lists), 2 to 5 rows of every kind around a random point (some equalities,
// some off the lattice, so that some models are infeasible), a random
// objective, sometimes a maximisation with an offset, sometimes a convex
// diagonal on the integer columns. An integer column with an infinite bound
// gets a row that keeps it within the listing box, so that listing finds
// every feasible point.
inline SmallModel random_search_model(std::mt19937_64& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  SmallModel s;
  Model& m = s.model;
  const int integers = pick(4, 8);
  s.has_continuous = chance(0.3);
  const int n = integers + (s.has_continuous ? 1 : 0);
  std::vector<double> centre(static_cast<std::size_t>(n));
  std::vector<Entry> entries;
  std::vector<int> boxed;
  for (int j = 0; j < n; ++j) {
    double lo = 0.0, hi = 1.0;
    VarType type = VarType::binary;
    if (j >= integers) {
      type = VarType::continuous;
      lo = pick(-2, 0);
      hi = lo + pick(1, 4) * 0.5;
    } else if (chance(0.5)) {
      type = VarType::integer;
      lo = pick(-2, 1);
      hi = lo + pick(1, 3);
      if (chance(0.1)) lo = -kInf;
      if (chance(0.1)) hi = kInf;
      if (std::isinf(lo) || std::isinf(hi)) boxed.push_back(j);
    }
    const double box_lo = std::max(lo, kBoxLow), box_hi = std::min(hi, kBoxHigh);
    centre[j] = type == VarType::continuous ? box_lo + 0.5 * pick(0, int(2 * (box_hi - box_lo)))
                                            : box_lo + pick(0, int(box_hi - box_lo));
    m.c.push_back(type == VarType::continuous ? 0.5 * pick(-5, 5) : pick(-5, 5));
    m.d.push_back(0.0);
    m.col_lower.push_back(lo);
    m.col_upper.push_back(hi);
    m.var_types.push_back(type);
    m.variable_names.push_back("x" + std::to_string(j));
  }
  const double fractional[] = {0.5, 1.5, -0.5, 2.5, -1.5, 0.25};
  const int rows = pick(1, 4);
  for (int i = 0; i < rows; ++i) {
    double activity = 0.0;
    int terms = 0;
    for (int j = 0; j < n; ++j) {
      if (!chance(0.7)) continue;
      double a = pick(1, 4) * (chance(0.4) ? -1.0 : 1.0);
      if (chance(0.25)) a = fractional[pick(0, 5)];
      entries.push_back({i, j, a});
      activity += a * centre[j];
      ++terms;
    }
    if (terms == 0) {
      entries.push_back({i, 0, 2.0});
      activity += 2.0 * centre[0];
    }
    double lower = activity - pick(0, 2), upper = activity + pick(0, 2);
    if (chance(0.1)) lower = upper = activity + pick(-1, 1) * 0.5;  // maybe off the lattice
    else if (chance(0.35)) lower = -kInf;
    else if (chance(0.35)) upper = kInf;
    m.row_lower.push_back(lower);
    m.row_upper.push_back(upper);
    m.row_names.push_back("r" + std::to_string(i));
  }
  for (const int j : boxed) {
    const auto i = static_cast<std::int64_t>(m.row_lower.size());
    entries.push_back({i, j, 1.0});
    m.row_lower.push_back(kBoxLow);
    m.row_upper.push_back(kBoxHigh);
    m.row_names.push_back("box" + std::to_string(j));
  }
  m.A = Sparse::build(static_cast<std::int64_t>(m.row_lower.size()), n, entries);
  if (chance(0.2))
    for (int j = 0; j < integers; ++j) m.d[j] = pick(0, 2);
  if (chance(0.25)) {
    m.sense = -1.0;
    m.offset = pick(-3, 3);
  }
  m.validate();
  return s;
}

// A random knapsack-like model that needs a real search: 8 to 12 binary
// columns and one or two integer columns in [0, 3], one to three rows of
// positive weights with a capacity around 40 per cent of their sum (one of
// them maybe an equality or a covering row), values to maximise, sometimes
// a continuous column that buys capacity at a price (sometimes without a
// limit, at a higher price: the relaxation then leaves it basic with a
// reduced cost of zero and no finite upper bound).
inline SmallModel random_knapsack_model(std::mt19937_64& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  SmallModel s;
  Model& m = s.model;
  const int binaries = pick(8, 12);
  const int integers = binaries + pick(1, 2);
  s.has_continuous = chance(0.3);
  const bool unlimited = s.has_continuous && chance(0.5);
  const int n = integers + (s.has_continuous ? 1 : 0);
  for (int j = 0; j < n; ++j) {
    const bool binary = j < binaries;
    const bool continuous = j >= integers;
    m.c.push_back(continuous ? (unlimited ? 6.0 : 1.5) : -pick(1, 20));
    m.d.push_back(0.0);
    m.col_lower.push_back(0.0);
    m.col_upper.push_back(binary ? 1.0 : continuous ? (unlimited ? kInf : 4.0) : 3.0);
    m.var_types.push_back(binary ? VarType::binary
                                 : continuous ? VarType::continuous : VarType::integer);
    m.variable_names.push_back("x" + std::to_string(j));
  }
  std::vector<Entry> entries;
  const int rows = pick(1, 3);
  for (int i = 0; i < rows; ++i) {
    double total = 0.0;
    for (int j = 0; j < integers; ++j) {
      if (i > 0 && !chance(0.6)) continue;
      const double w = pick(1, 20);
      entries.push_back({i, j, w});
      total += w * m.col_upper[j];
    }
    if (s.has_continuous) entries.push_back({i, integers, -2.5});
    const double capacity = std::floor(0.4 * total) + (chance(0.3) ? 0.5 : 0.0);
    double lower = -kInf, upper = capacity;
    if (i > 0 && chance(0.2)) lower = upper;  // equality: often infeasible
    if (i > 0 && chance(0.2)) {
      lower = std::floor(0.2 * total);
      upper = kInf;
    }
    m.row_lower.push_back(lower);
    m.row_upper.push_back(upper);
    m.row_names.push_back("k" + std::to_string(i));
  }
  m.A = Sparse::build(rows, n, entries);
  m.validate();
  return s;
}

// The objective of x in the stored (minimisation) form.
inline double stored_objective(const Model& m, const std::vector<double>& x) {
  double value = m.offset;
  for (std::size_t j = 0; j < m.c.size(); ++j) value += m.c[j] * x[j] + 0.5 * m.d[j] * x[j] * x[j];
  return value;
}

// The optimum (stored form) by listing every feasible point; nothing when
// there is none.
inline std::optional<double> listed_optimum(const SmallModel& s) {
  std::optional<double> best;
  for_each_feasible_point(s, s.model.col_lower, s.model.col_upper,
                          [&](const std::vector<double>& x) {
                            const double value = stored_objective(s.model, x);
                            if (!best || value < *best) best = value;
                          });
  return best;
}

// min x0 + x1 over binaries with x0 + x1 >= 1 and the given kinds: the
// relaxation is integral at its optimum 1.
inline Model integral_root_model() {
  ModelBuilder b;
  b.column(1, 0, 1, 0, VarType::binary);
  b.column(2, 0, 1, 0, VarType::binary);
  b.row({{0, 1}, {1, 1}}, 1, kInf);
  return b.build();
}

// max 5x + 4y (stored as min -5x - 4y) subject to 6x + 4y <= 24,
// x + 2y <= 6, x, y integer in [0, 10]: relaxation optimum 21 at (3, 1.5),
// integer optimum 20 at (4, 0).
inline Model branching_model() {
  ModelBuilder b;
  b.column(-5, 0, 10, 0, VarType::integer);
  b.column(-4, 0, 10, 0, VarType::integer);
  b.row({{0, 6}, {1, 4}}, -kInf, 24);
  b.row({{0, 1}, {1, 2}}, -kInf, 6);
  return b.build();
}

// 2x + 2y = 3 over integers in [0, 3]: the relaxation is feasible, no
// integer point is.
inline Model integer_infeasible_model() {
  ModelBuilder b;
  b.column(1, 0, 3, 0, VarType::integer);
  b.column(1, 0, 3, 0, VarType::integer);
  b.row({{0, 2}, {1, 2}}, 3, 3);
  return b.build();
}

// max sum (j + 1) x_j over ten binaries (stored as a minimisation) with
// sum x <= 5.5 and x0 + x9 <= 1: rounding 0.4 everywhere gives a feasible
// point, rounding 0.6 everywhere does not.
inline Model ten_binaries() {
  ModelBuilder b;
  std::vector<std::pair<std::int64_t, double>> all;
  for (int j = 0; j < 10; ++j) {
    b.column(-(j + 1.0), 0, 1, 0, VarType::binary);
    all.emplace_back(j, 1.0);
  }
  b.row(all, -kInf, 5.5);
  b.row({{0, 1}, {9, 1}}, -kInf, 1);
  return b.build();
}

// A poor feasible point of ten_binaries(): x1 = 1 alone (objective -2).
inline std::vector<double> ten_binaries_x1_only() {
  std::vector<double> x(10, 0.0);
  x[1] = 1;
  return x;
}

// A cut-down misc03: 24 binaries, set-partitioning and knapsack rows, and
// the objective carried by a continuous column z = sum w_j x_j (the last
// column, in the first row) with no upper bound and the lower bound given.
// Optimum 3490 after five nodes; three of them are infeasible relaxations
// whose Farkas ray the simplex certifies only where z has finite bounds (its
// reduced cost in the ray is only known to be near zero), which propagation
// gives the node.
inline Model objective_column_model(double z_lower) {
  const double weights[] = {425, 425, 205, 0, 500, 830, 355, 355, 360, 660, 360, 360, 255, 255, 425, 285, 285, 250, 705, 300, 75, 75, 75, 75};
  struct Row { double lower, upper; std::vector<std::pair<std::int64_t, double>> entries; };
  const Row rows[] = {
      {1, 1, {{0, 1}, {1, 1}}},
      {1, 1, {{2, 1}, {3, 1}, {4, 1}}},
      {1, 1, {{5, 1}}},
      {1, 1, {{6, 1}, {7, 1}, {8, 1}}},
      {1, 1, {{9, 1}, {10, 1}, {11, 1}}},
      {-kInf, 200, {{0, 100}, {3, 100}, {4, 100}, {6, 100}, {8, 100}, {9, 100}, {10, 100}}},
      {-kInf, 200, {{1, 100}, {2, 100}, {7, 100}, {11, 100}}},
      {1, kInf, {{12, 1}, {13, 1}, {15, 1}, {16, 1}, {17, 1}, {18, 1}}},
      {1, kInf, {{2, 1}, {4, 1}, {12, 1}, {13, 1}, {14, 1}, {17, 1}, {18, 1}}},
      {1, kInf, {{12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}, {18, 1}}},
      {1, kInf, {{12, 1}, {13, 1}, {15, 1}, {16, 1}, {17, 1}, {18, 1}}},
      {1, kInf, {{2, 1}, {4, 1}, {9, 1}, {10, 1}, {11, 1}, {14, 1}, {17, 1}}},
      {1, kInf, {{4, 1}, {10, 1}, {11, 1}, {17, 1}}},
      {1, kInf, {{9, 1}, {10, 1}, {11, 1}, {14, 1}, {15, 1}, {16, 1}}},
      {1, kInf, {{10, 1}, {11, 1}, {15, 1}, {16, 1}}},
      {1, kInf, {{2, 1}, {4, 1}, {9, 1}, {10, 1}, {11, 1}, {14, 1}}},
      {1, kInf, {{4, 1}, {10, 1}, {11, 1}}},
      {1, kInf, {{17, 1}}},
      {1, kInf, {{9, 1}, {14, 1}, {15, 1}, {16, 1}}},
      {1, kInf, {{15, 1}, {16, 1}}},
      {1, kInf, {{2, 1}, {9, 1}, {14, 1}}},
      {1, kInf, {{12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}, {18, 1}}},
      {0, 0, {{0, 1}, {9, -1}, {14, -1}}},
      {0, 0, {{4, 1}, {15, -1}}},
      {0, 0, {{4, -1}, {6, 1}, {8, 1}, {10, -1}}},
      {0, 0, {{9, 1}, {10, 1}, {12, -1}, {18, -1}}},
      {0, 0, {{6, -1}, {12, 1}}},
      {0, 0, {{7, -1}, {13, 1}}},
      {0, 0, {{1, -1}, {16, 1}}},
      {-kInf, 1, {{0, 1}, {6, 1}, {8, 1}}},
      {-kInf, 1, {{1, 1}, {7, 1}}},
      {-kInf, 0, {{19, -300}, {22, 100}, {23, 100}}},
      {-kInf, 1, {{1, 1}, {16, 1}, {20, -1}}},
      {-kInf, 1, {{3, 1}, {4, 1}, {12, 1}}},
      {-kInf, 1, {{3, 1}, {4, 1}, {14, 1}, {15, 1}, {18, 1}, {21, -1}}},
      {-kInf, 1, {{6, 1}, {8, 1}, {12, 1}, {22, -1}}},
      {-kInf, 1, {{7, 1}, {13, 1}, {22, -1}}},
      {-kInf, 1, {{6, 1}, {8, 1}, {14, 1}, {15, 1}, {18, 1}}},
      {-kInf, 1, {{9, 1}, {10, 1}, {12, 1}, {23, -1}}},
  };
  ModelBuilder b;
  for (std::size_t j = 0; j < std::size(weights); ++j) b.column(0, 0, 1, 0, VarType::binary);
  const std::int64_t z = b.column(1, z_lower, kInf);
  std::vector<std::pair<std::int64_t, double>> link{{z, 1}};
  for (std::int64_t j = 0; j < z; ++j)
    if (weights[j] != 0) link.push_back({j, -weights[j]});
  b.row(link, 0, 0);
  for (const Row& row : rows) b.row(row.entries, row.lower, row.upper);
  return b.build();
}

// Options of the search tests: the command line's method choice.
inline Options search_options() {
  Options o;
  o.method = "auto";
  o.device = "cpu";
  o.time_limit = 30;
  return o;
}

}  // namespace movarek::testing
