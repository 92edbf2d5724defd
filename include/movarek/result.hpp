// What every solve returns, and the accuracy record of the verifier.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "movarek/export.hpp"

namespace movarek {

// Accuracy of a candidate on the original model. The defaults are the
// "cannot be measured" values: every measure +inf, dual_bound -inf, finite false.
struct Accuracy {
  // An unset measure compares above any finite tolerance, since +inf exceeds every finite value.
  double objective = std::numeric_limits<double>::infinity();
  double primal_residual = std::numeric_limits<double>::infinity();
  double dual_residual = std::numeric_limits<double>::infinity();
  double relative_gap = std::numeric_limits<double>::infinity();
  double kkt_error = std::numeric_limits<double>::infinity();
  double integrality = std::numeric_limits<double>::infinity();
  double primal_absolute = std::numeric_limits<double>::infinity();
  double dual_absolute = std::numeric_limits<double>::infinity();
  double complementarity = std::numeric_limits<double>::infinity();
  double dual_bound = -std::numeric_limits<double>::infinity();
  // Session::solve_request keeps a result as the warm start of the next solve only when this flag
  // is true, so a result whose accuracy could not be measured never replaces the last usable one.
  bool finite = false;
};

// Objective values and bounds are held in the stored minimisation form.
struct MOVAREK_API Result {
  std::string status = "UNKNOWN";
  std::string message;
  std::string backend = "cpu";
  std::string device = "CPU";
  // These four members, primal, dual, basis and basis_fingerprint, are what a session copies into
  // the next solve's warm-start options when the request's "warm_start" is absent or true; a
  // default Result hands over empty vectors and an empty fingerprint.
  std::vector<double> primal;
  std::vector<double> dual;
  std::vector<double> dual_ray;
  std::vector<std::int64_t> basis;
  std::string basis_fingerprint;
  double verified_margin = 0.0;
  Accuracy accuracy;
  double total_seconds = 0.0;
  double preprocess_seconds = 0.0;
  double transfer_setup_seconds = 0.0;
  double iteration_seconds = 0.0;
  double verification_seconds = 0.0;
  std::int64_t iterations = 0;
  std::int64_t restarts = 0;
  std::int64_t rejected_steps = 0;
  std::int64_t nodes = 0;
  std::int64_t nodes_remaining = 0;
  std::int64_t removed_columns = 0;
  std::int64_t removed_rows = 0;
  std::int64_t bounds_tightened = 0;
  // Like the measures of Accuracy, the bound starts at -inf and the gap at +inf, the values a
  // result keeps when nothing sets them; both are in the stored minimisation form.
  double best_bound = -std::numeric_limits<double>::infinity();
  double relative_gap = std::numeric_limits<double>::infinity();
  std::int64_t strong_branch_probes = 0;
  std::int64_t weight_updates = 0;
  std::int64_t polishing_iterations = 0;
  std::int64_t polishing_attempts = 0;
  double operator_norm_estimate = 0.0;
  std::int64_t cuts_added = 0;
  std::int64_t cut_rounds = 0;
  std::int64_t local_cuts_added = 0;
  std::int64_t conflicts_learned = 0;
  std::int64_t conflicts_pruned = 0;
  std::int64_t local_branching_calls = 0;
  std::int64_t bound_conflicts_learned = 0;
  std::int64_t bound_conflicts_pruned = 0;
  std::int64_t monitor_checks = 0;
  std::int64_t host_candidate_checks = 0;
  std::int64_t skipped_candidate_checks = 0;
  std::int32_t index_bits = 0;
  bool cuda_graphs = false;
  std::string matrix_precision = "fp64";
  std::string method;
  std::string relaxation_method;
  std::string reason;
  double estimated_gpu_bytes = 0.0;
  std::int64_t pump_rounds = 0;
  std::int64_t rins_calls = 0;
  std::int64_t heuristic_nodes = 0;

  Result();
  Result(const Result& other) = default;
  // Leaves the source's strings and vectors empty.
  Result(Result&& other) noexcept;
  Result& operator=(const Result& other) = default;
  // Session::solve_request moves a usable result into last_result with this assignment, after its
  // answer document has already been built from the result.
  Result& operator=(Result&& other) noexcept = default;
  ~Result();
};

}  // namespace movarek
