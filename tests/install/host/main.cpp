// Uses the exported C++ interface through the umbrella header only: builds a
// small LP, solves it and checks the answer with the independent verifier,
// then drives a Session on the model file named by the first argument.
#include <iostream>
#include <limits>
#include <movarek/movarek.hpp>

namespace {

bool solve_built_model() {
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
  return result.status == "OPTIMAL" && check.kkt_error <= options.tol;
}

// Solve, update, solve again (warm-started) and check the certificate.
bool drive_session(const char* model_path) {
  movarek::Session session(model_path);
  const nlohmann::json first = session.request({{"action", "solve"}});
  const nlohmann::json update =
      session.request({{"action", "update"}, {"variables", {{"x", {{"ub", 1}}}}}});
  const nlohmann::json second = session.request({{"action", "solve"}, {"threads", 2.5}});
  const nlohmann::json report = session.request(
      {{"action", "verify_certificate"}, {"certificate", second.at("verification_certificate")}});
  std::cout << first.at("status") << " " << update.at("status") << " " << second.at("status") << " "
            << report.at("valid") << "\n";
  return first.at("status") == "OPTIMAL" &&
         update.at("fingerprint") == session.model.fingerprint() &&
         second.at("status") == "OPTIMAL" &&
         second.at("session").at("warm_start_requested") == true && report.at("valid") == true &&
         session.last_result.accuracy.finite;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: host MODEL\n";
    return 2;
  }
  try {
    return solve_built_model() && drive_session(argv[1]) ? 0 : 1;
  } catch (const std::exception& failure) {
    std::cerr << "host: " << failure.what() << "\n";
    return 1;
  }
}
