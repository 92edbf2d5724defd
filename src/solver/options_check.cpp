/*
 * Checks solver options before a solve. Numeric ranges come first, then each string option against
 * its fixed word list, then the combinations of matrix precision, device, CUDA graphs and Halpern
 * methods. Every rejection is a runtime_error with a fixed message. is_halpern_method is also used
 * by the Halpern guard and the PDHG set-up.
 */
#include <initializer_list>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "movarek/solver.hpp"

namespace movarek {

namespace {

bool in_list(const std::string& word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (word == w) return true;
  return false;
}

void require_word(const std::string& word, std::initializer_list<std::string_view> words,
                  const char* message) {
  if (!in_list(word, words)) throw std::runtime_error(message);
}

// Every comparison is written so that NaN fails it.
bool numbers_valid(const Options& o) {
  // tol must lie strictly inside (0,1) and integer_tol inside (0,0.5). mip_gap >= 0 alone would
  // pass infinity, hence its isfinite check. time_limit has no such check, so an infinite time
  // limit is accepted.
  return o.tol > 0.0 && o.tol < 1.0 && o.iteration_limit >= 0 && o.node_limit >= 0 &&
         o.time_limit >= 0.0 && o.check_every > 0 && o.scaling_passes >= 0 &&
         o.scaling_passes <= 20 && o.threads > 0 && o.mip_gap >= 0.0 &&
         std::isfinite(o.mip_gap) && std::isfinite(o.integer_tol) && o.integer_tol > 0.0 &&
         o.integer_tol < 0.5 && o.power_iterations >= 0 && o.power_iterations <= 1000;
}

}  // namespace

bool is_halpern_method(const Options& options) {
  return in_list(options.method, {"halpern", "rhpdhg", "r2hpdhg"});
}

void validate_options(const Options& options) {
  if (!numbers_valid(options)) throw std::runtime_error("Invalid solver options");

  require_word(options.device, {"auto", "cpu", "cuda", "hip"}, "Unknown device");
  require_word(options.method,
               {"pdhg", "simplex", "auto", "barrier", "concurrent", "dual-simplex", "halpern",
                "rhpdhg", "r2hpdhg"},
               "Unknown method: use pdhg, halpern, rhpdhg or r2hpdhg");
  require_word(options.primal_weight, {"displacement", "pid"}, "Unknown primal weight controller");
  require_word(options.primal_heuristic, {"repair", "pump", "rins", "local", "all"},
               "Unknown primal heuristic");
  require_word(options.scaling, {"ruiz", "combined"}, "Unknown scaling: use ruiz or combined");
  require_word(options.node_selection, {"best-bound", "depth-first", "best-estimate"},
               "Unknown node selection policy");
  require_word(options.branching, {"fractional", "reliability"},
               "Unknown branching: use fractional or reliability");
  require_word(options.gpu_indices, {"auto", "32", "64"}, "GPU indices must be auto, 32 or 64");

  constexpr const char* kNeedsCuda = "CUDA graphs and mixed matrix precision require a CUDA backend";
  // fp64 matrices run on any device, but CUDA graphs with device cpu are refused; devices auto,
  // cuda and hip pass here.
  if (options.matrix_precision == "fp64") {
    if (options.cuda_graphs && options.device == "cpu") throw std::runtime_error(kNeedsCuda);
  } else if (options.matrix_precision == "mixed") {
    if (options.device == "cpu") throw std::runtime_error(kNeedsCuda);
    if (is_halpern_method(options))
      throw std::runtime_error("Fixed Halpern operators require FP64 matrices");
  } else {
    throw std::runtime_error("Matrix precision must be fp64 or mixed");
  }
}

}  // namespace movarek
