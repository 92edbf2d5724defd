// Small models built in code for the verification tests.
#pragma once

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "movarek/certificate.hpp"
#include "movarek/model.hpp"
#include "movarek/result.hpp"
#include "movarek/verify.hpp"

namespace movarek::testing {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A continuous minimisation model with columns x0.. and rows r0..; d is zero
// and Q empty. Callers adjust fields afterwards (stored objective form).
inline Model make_model(const std::vector<double>& c, const std::vector<double>& col_lower,
                        const std::vector<double>& col_upper,
                        const std::vector<double>& row_lower,
                        const std::vector<double>& row_upper, std::vector<Entry> entries) {
  Model model;
  const auto n = static_cast<std::int64_t>(c.size());
  const auto m = static_cast<std::int64_t>(row_lower.size());
  model.A = Sparse::build(m, n, std::move(entries));
  model.c = c;
  model.d.assign(c.size(), 0.0);
  model.col_lower = col_lower;
  model.col_upper = col_upper;
  model.row_lower = row_lower;
  model.row_upper = row_upper;
  model.var_types.assign(c.size(), VarType::continuous);
  for (std::int64_t j = 0; j < n; ++j) model.variable_names.push_back("x" + std::to_string(j));
  for (std::int64_t i = 0; i < m; ++i) model.row_names.push_back("r" + std::to_string(i));
  return model;
}

// min x subject to x >= 1, x in [0, +inf).
inline Model at_least_one() { return make_model({1.0}, {0.0}, {kInf}, {1.0}, {kInf}, {{0, 0, 1.0}}); }

// min x subject to x <= -1, x in [0, 1]: infeasible, certified by the ray [1].
inline Model infeasible_lp() {
  return make_model({0.0}, {0.0}, {1.0}, {-kInf}, {-1.0}, {{0, 0, 1.0}});
}

// A result carrying (x, y) with the verifier's own measures of them.
inline Result solved(const Model& model, const std::vector<double>& x,
                     const std::vector<double>& y, const std::string& status = "OPTIMAL") {
  Result result;
  result.status = status;
  result.primal = x;
  result.dual = y;
  result.accuracy = verify(model, x, y);
  return result;
}

// The member names of a JSON object.
inline std::set<std::string> keys(const nlohmann::json& object) {
  std::set<std::string> out;
  for (const auto& item : object.items()) out.insert(item.key());
  return out;
}

// The parsed certificate document of one solve.
inline nlohmann::json certificate(const Model& model, const Result& result,
                                  const Options& options = Options{}) {
  return nlohmann::json::parse(certificate_json(model, result, options));
}

}  // namespace movarek::testing
