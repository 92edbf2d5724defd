// Every setting of one solve. Ranges and accepted words are checked by
// validate_options, not here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "movarek/export.hpp"

namespace movarek {

struct MOVAREK_API Options {
  std::string device = "auto";
  double tol = 1e-6;
  double time_limit = 60.0;
  double mip_gap = 1e-4;
  double integer_tol = 1e-6;
  std::int64_t iteration_limit = 100000;
  std::int64_t node_limit = 10000;
  std::int32_t check_every = 100;
  std::int32_t scaling_passes = 5;
  std::int32_t threads = 1;
  bool presolve = true;
  bool restart = true;
  bool adaptive = true;
  bool verbose = false;
  std::vector<double> warm_start_primal;
  std::vector<double> warm_start_dual;
  std::vector<std::int64_t> warm_start_basis;
  std::string warm_start_basis_fingerprint;
  // External stop request, SHARED by copies: setting the flag through any
  // copy stops every solve holding the token. Null means no token.
  std::shared_ptr<std::atomic<bool>> cancel_token;
  std::string checkpoint_out;
  std::string resume;
  std::int64_t checkpoint_nodes = 100;
  std::string method = "pdhg";
  std::string scaling = "ruiz";
  std::string branching = "fractional";
  std::string primal_weight = "displacement";
  std::int32_t power_iterations = 0;
  bool polishing = false;
  bool cuts = false;
  bool cuda_graphs = false;
  bool gpu_monitor = false;
  bool batch_strong_branching = false;
  bool gpu_presolve = false;
  std::string gpu_indices = "auto";
  std::string matrix_precision = "fp64";
  std::string primal_heuristic = "repair";
  std::string node_selection = "best-bound";

  Options();
  Options(const Options& other);
  Options(Options&& other) noexcept = default;
  Options& operator=(const Options& other) = default;
  Options& operator=(Options&& other) noexcept = default;
  ~Options();
};

}  // namespace movarek
