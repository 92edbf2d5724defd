// Small models built in code for the solver tests.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "movarek/model.hpp"

namespace movarek::testing {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A continuous model with the given matrix, objective and bounds; d zero, Q
// empty, names x0.. and r0...
inline Model tiny_model(std::int64_t rows, std::int64_t cols, std::vector<Entry> entries,
                        std::vector<double> c, std::vector<double> col_lower,
                        std::vector<double> col_upper, std::vector<double> row_lower,
                        std::vector<double> row_upper) {
  Model model;
  model.A = Sparse::build(rows, cols, std::move(entries));
  model.c = std::move(c);
  model.d.assign(static_cast<std::size_t>(cols), 0.0);
  model.col_lower = std::move(col_lower);
  model.col_upper = std::move(col_upper);
  model.row_lower = std::move(row_lower);
  model.row_upper = std::move(row_upper);
  model.var_types.assign(static_cast<std::size_t>(cols), VarType::continuous);
  for (std::int64_t j = 0; j < cols; ++j) model.variable_names.push_back("x" + std::to_string(j));
  for (std::int64_t i = 0; i < rows; ++i) model.row_names.push_back("r" + std::to_string(i));
  return model;
}

}  // namespace movarek::testing
