// Small models written in code for the solver tests.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "solver/tiny_models.hpp"

namespace movarek::testing {

// Columns and rows are appended one by one; build() finishes the matrices.
struct ModelBuilder {
  Model model;
  std::vector<Entry> a;
  std::vector<Entry> q;

  std::int64_t column(double c, double lower, double upper, double d = 0.0,
                      VarType type = VarType::continuous) {
    const auto j = static_cast<std::int64_t>(model.c.size());
    model.c.push_back(c);
    model.d.push_back(d);
    model.col_lower.push_back(lower);
    model.col_upper.push_back(upper);
    model.var_types.push_back(type);
    model.variable_names.push_back("x" + std::to_string(j));
    return j;
  }
  std::int64_t row(const std::vector<std::pair<std::int64_t, double>>& terms, double lower,
                   double upper) {
    const auto i = static_cast<std::int64_t>(model.row_lower.size());
    for (const auto& [j, v] : terms) a.push_back({i, j, v});
    model.row_lower.push_back(lower);
    model.row_upper.push_back(upper);
    model.row_names.push_back("r" + std::to_string(i));
    return i;
  }
  // Adds v at (i, j) and (j, i) (once on the diagonal).
  void quad(std::int64_t i, std::int64_t j, double v) {
    q.push_back({i, j, v});
    if (i != j) q.push_back({j, i, v});
  }
  Model build() {
    const auto n = static_cast<std::int64_t>(model.c.size());
    model.A = Sparse::build(static_cast<std::int64_t>(model.row_lower.size()), n, a);
    if (!q.empty()) model.Q = Sparse::build(n, n, q);
    model.validate();
    return model;
  }
};

// A bounded LP with six columns and five rows that default PDHG needs a few
// hundred iterations for (about 500 at tolerance 1e-10), with restarts.
inline Model six_column_lp() {
  ModelBuilder b;
  const double cost[6] = {-3, -2, -4, 1, -1, -5};
  for (int j = 0; j < 6; ++j) b.column(cost[j], 0, j == 3 ? kInf : 4.0 + j);
  b.row({{0, 1}, {1, 2}, {2, 1}, {4, 3}}, -kInf, 10);
  b.row({{0, 2}, {2, 3}, {3, -1}, {5, 1}}, -kInf, 12);
  b.row({{1, 1}, {3, 1}, {4, 1}, {5, 2}}, 2, 9);
  b.row({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, 3, 11);
  b.row({{2, -1}, {5, 1}}, -1, 1);
  return b.build();
}

// min x0 + second_cost * x1 s.t. x0 + x1 >= 1, x0 - x1 <= 0.5, x >= 0.
inline Model two_row_lp(double second_cost) {
  ModelBuilder b;
  b.column(1, 0, kInf);
  b.column(second_cost, 0, kInf);
  b.row({{0, 1}, {1, 1}}, 1, kInf);
  b.row({{0, 1}, {1, -1}}, -kInf, 0.5);
  return b.build();
}

// Options that run the PDHG driver on the CPU road.
inline Options pdhg_options() {
  Options o;
  o.method = "pdhg";
  o.device = "cpu";
  return o;
}

}  // namespace movarek::testing
