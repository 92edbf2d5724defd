// Uses the exported C++ interface through the umbrella header only: builds a
// small LP, solves it and checks the answer with the independent verifier.
#include <movarek/movarek.hpp>

#include <iostream>
#include <limits>

int main() {
  const double inf = std::numeric_limits<double>::infinity();
  movarek::Model model;
  model.A = movarek::Sparse::build(1, 2, {{0, 0, 1.0}, {0, 1, 1.0}});
  model.c = {1.0, 2.0};
  model.d = {0.0, 0.0};
  model.col_lower = {0.0, 0.0};
  model.col_upper = {inf, inf};
  model.row_lower = {1.0};
  model.row_upper = {inf};
  model.var_types = {movarek::VarType::continuous, movarek::VarType::continuous};
  model.variable_names = {"x", "y"};
  model.row_names = {"cover"};
  movarek::Options options;
  options.method = "pdhg";
  const movarek::Result result = movarek::solve(model, options);
  const movarek::Accuracy check = movarek::verify(model, result.primal, result.dual);
  std::cout << model.fingerprint() << " " << result.status << " " << check.objective << "\n";
  return result.status == "OPTIMAL" && check.kkt_error <= options.tol ? 0 : 1;
}
