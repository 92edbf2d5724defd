// Small random integer models whose feasible points can be listed: the ground
// truth for the checks that no cut, conflict or tightening removes a point.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "movarek/mip.hpp"
#include "solver/model_builder.hpp"

namespace movarek::testing {

// Columns 0 .. k-1 are integer or binary; a model may end with one
// continuous column of finite bounds. Integer bounds may be infinite; points
// are then listed within the box [-4, 5] only.
struct SmallModel {
  Model model;
  bool has_continuous = false;
};

// The property checks run a quarter of their models under the sanitizers.
#ifdef PELMORIX_SANITIZED
inline constexpr int kModelShare = 4;
#else
inline constexpr int kModelShare = 1;
#endif

inline constexpr double kBoxLow = -4.0;
inline constexpr double kBoxHigh = 5.0;

inline SmallModel random_small_model(std::mt19937_64& rng) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };

  SmallModel out;
  Model& m = out.model;
  const int integers = pick(2, 4);
  out.has_continuous = chance(0.3);
  const int n = integers + (out.has_continuous ? 1 : 0);
  for (int j = 0; j < n; ++j) {
    double lo = 0.0;
    double hi = 1.0;
    VarType type = VarType::binary;
    if (j >= integers) {
      type = VarType::continuous;
      lo = pick(-1, 0);
      hi = lo + pick(1, 3) * 0.5;
    } else if (chance(0.5)) {
      type = VarType::integer;
      lo = pick(-2, 1);
      hi = lo + pick(0, 3);
      if (chance(0.1)) lo = -kInf;
      if (chance(0.1)) hi = kInf;
    }
    m.c.push_back(0.0);
    m.d.push_back(0.0);
    m.col_lower.push_back(lo);
    m.col_upper.push_back(hi);
    m.var_types.push_back(type);
    m.variable_names.push_back("x" + std::to_string(j));
  }

  // Rows around a random point of the box, so that many models are feasible.
  std::vector<double> centre(n);
  for (int j = 0; j < n; ++j) {
    const double lo = std::max(m.col_lower[j], kBoxLow);
    const double hi = std::min(m.col_upper[j], kBoxHigh);
    centre[j] = m.var_types[j] == VarType::continuous ? lo : lo + pick(0, int(hi - lo));
  }
  const double fractional[] = {0.5, 1.5, -0.5, 2.5, -1.5, 0.25};
  std::vector<Entry> entries;
  const int rows = pick(1, 4);
  for (int i = 0; i < rows; ++i) {
    const bool knapsack = chance(0.3);
    double activity = 0.0;
    int terms = 0;
    for (int j = 0; j < n; ++j) {
      if (!chance(0.7)) continue;
      double a = pick(1, 4);
      if (!knapsack) {
        if (chance(0.4)) a = -a;
        if (chance(0.25)) a = fractional[pick(0, 5)];
      }
      entries.push_back({i, j, a});
      activity += a * centre[j];
      ++terms;
    }
    if (terms == 0) {
      entries.push_back({i, 0, 2.0});
      activity += 2.0 * centre[0];
    }
    double lower = activity - pick(0, 2);
    double upper = activity + pick(0, 2);
    if (chance(0.1)) lower = upper = activity + pick(-1, 1) * 0.5;  // equality, maybe off-lattice
    if (knapsack) {
      lower = -kInf;
      upper = std::floor(activity) + pick(0, 2);
    } else if (chance(0.35)) {
      lower = -kInf;
    } else if (chance(0.35)) {
      upper = kInf;
    }
    m.row_lower.push_back(lower);
    m.row_upper.push_back(upper);
    m.row_names.push_back("r" + std::to_string(i));
  }
  m.A = Sparse::build(rows, n, entries);
  m.validate();
  return out;
}

// The interval of the continuous column (the last one) over which the rows
// hold with the integer columns fixed as in x; empty when lo > hi.
inline std::pair<double, double> continuous_range(const Model& m, std::vector<double> x) {
  const std::size_t z = m.c.size() - 1;
  double lo = m.col_lower[z];
  double hi = m.col_upper[z];
  for (std::size_t i = 0; i < m.row_lower.size(); ++i) {
    double rest = 0.0;
    double a = 0.0;
    for (std::int64_t k = m.A.row_ptr[i]; k < m.A.row_ptr[i + 1]; ++k) {
      if (static_cast<std::size_t>(m.A.col_idx[k]) == z)
        a = m.A.values[k];
      else
        rest += m.A.values[k] * x[m.A.col_idx[k]];
    }
    const double L = m.row_lower[i] - rest;
    const double U = m.row_upper[i] - rest;
    if (a == 0.0) {
      if (L > 1e-9 || U < -1e-9) return {1.0, 0.0};
      continue;
    }
    double from = L / a;
    double to = U / a;
    if (a < 0) std::swap(from, to);
    lo = std::max(lo, from);
    hi = std::min(hi, to);
  }
  return {lo, hi};
}

// Calls `visit` with every feasible point of the model whose integer columns
// lie in [lb, ub] (intersected with the listing box). With a continuous
// column it is called with both ends of the column's feasible interval: a
// row or cut that holds there holds on the whole interval. An infinite end
// is left out (models with one give the continuous column a cost that
// keeps their optimum at the finite end).
inline void for_each_feasible_point(const SmallModel& s, const std::vector<double>& lb,
                                    const std::vector<double>& ub,
                                    const std::function<void(const std::vector<double>&)>& visit) {
  const Model& m = s.model;
  const std::size_t n = m.c.size();
  const std::size_t integers = s.has_continuous ? n - 1 : n;
  std::vector<double> low(integers), high(integers), x(n, 0.0);
  for (std::size_t j = 0; j < integers; ++j) {
    low[j] = std::ceil(std::max(lb[j], kBoxLow));
    high[j] = std::floor(std::min(ub[j], kBoxHigh));
    if (low[j] > high[j]) return;
    x[j] = low[j];
  }
  while (true) {
    if (s.has_continuous) {
      auto [lo, hi] = continuous_range(m, x);
      lo = std::max(lo, lb[n - 1]);
      hi = std::min(hi, ub[n - 1]);
      if (lo <= hi + 1e-12) {
        for (const double end : {lo, hi}) {
          if (!std::isfinite(end)) continue;
          x[n - 1] = end;
          visit(x);
        }
      }
    } else {
      bool feasible = true;
      const std::vector<double> activity = m.A.multiply(x);
      for (std::size_t i = 0; i < activity.size() && feasible; ++i)
        feasible = activity[i] >= m.row_lower[i] - 1e-9 && activity[i] <= m.row_upper[i] + 1e-9;
      if (feasible) visit(x);
    }
    std::size_t j = 0;
    for (; j < integers && x[j] == high[j]; ++j) x[j] = low[j];
    if (j == integers) return;
    x[j] += 1.0;
  }
}

// True when row i of `model` holds at x within `tolerance` times
// (1 + sum of |a_j x_j|).
inline bool row_holds(const Model& model, std::size_t i, const std::vector<double>& x,
                      double tolerance) {
  double activity = 0.0;
  double scale = 1.0;
  for (std::int64_t k = model.A.row_ptr[i]; k < model.A.row_ptr[i + 1]; ++k) {
    activity += model.A.values[k] * x[model.A.col_idx[k]];
    scale += std::fabs(model.A.values[k] * x[model.A.col_idx[k]]);
  }
  return activity >= model.row_lower[i] - tolerance * scale &&
         activity <= model.row_upper[i] + tolerance * scale;
}

// 2x + 4y <= 7 over two integer columns in [0, upper]: its lattice cut is
// x + 2y <= 3.
inline Model lattice_example(double upper) {
  ModelBuilder b;
  b.column(0, 0, upper, 0, VarType::integer);
  b.column(0, 0, upper, 0, VarType::integer);
  b.row({{0, 2}, {1, 4}}, -std::numeric_limits<double>::infinity(), 7);
  return b.build();
}

}  // namespace movarek::testing
