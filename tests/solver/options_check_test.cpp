/*
 * Drives validate_options through a table of cases, each changing a default Options and naming the
 * required message, or nullptr when the record must pass. Boundary pairs pin accepted ranges, such
 * as scaling passes 20 against 21 and power iterations 1000 against 1001. Name checks are
 * case-sensitive, and CUDA-only features are refused on the CPU device. Two-fault cases show which
 * rule is checked first. A second test lists which method names is_halpern_method accepts.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "movarek/solver.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Shared message for numeric fields out of range or NaN.
constexpr const char* kInvalid = "Invalid solver options";
// Raised only when graphs or mixed precision meet device "cpu"; the same graphs setting passes on
// the default device.
constexpr const char* kNeedsCuda = "CUDA graphs and mixed matrix precision require a CUDA backend";

struct Case {
  const char* label;
  std::function<void(Options&)> change;
  // Set per case so a failure can be traced to its entry.
  const char* message;  // nullptr: the record is valid
};

// The table fixes these ranges. tol is rejected at 1, 0 and NaN but accepted at 1e-300. Limits
// accept 0, time limit also accepts infinity, and -1 and NaN fail. check_every and threads reject
// 0. mip_gap accepts 0 but not -1 or infinity, and integer_tol rejects 0, 0.5 and NaN. Device
// "hip" and method "dual-simplex" pass while "gpu", "CPU", "Halpern" and "PDHG" fail. On cuda,
// mixed precision passes with default PDHG but not with rhpdhg.
const Case kCases[] = {
    {"defaults", [](Options&) {}, nullptr},
    {"tol 1", [](Options& o) { o.tol = 1.0; }, kInvalid},
    {"tol 0", [](Options& o) { o.tol = 0.0; }, kInvalid},
    {"tol NaN", [](Options& o) { o.tol = kNaN; }, kInvalid},
    {"tol 1e-300", [](Options& o) { o.tol = 1e-300; }, nullptr},
    {"iteration limit -1", [](Options& o) { o.iteration_limit = -1; }, kInvalid},
    {"iteration limit 0", [](Options& o) { o.iteration_limit = 0; }, nullptr},
    {"node limit -1", [](Options& o) { o.node_limit = -1; }, kInvalid},
    {"time limit inf", [](Options& o) { o.time_limit = kInf; }, nullptr},
    {"time limit 0", [](Options& o) { o.time_limit = 0.0; }, nullptr},
    {"time limit NaN", [](Options& o) { o.time_limit = kNaN; }, kInvalid},
    {"time limit -1", [](Options& o) { o.time_limit = -1.0; }, kInvalid},
    {"check every 0", [](Options& o) { o.check_every = 0; }, kInvalid},
    {"scaling passes 20", [](Options& o) { o.scaling_passes = 20; }, nullptr},
    {"scaling passes 21", [](Options& o) { o.scaling_passes = 21; }, kInvalid},
    {"scaling passes -1", [](Options& o) { o.scaling_passes = -1; }, kInvalid},
    {"threads 0", [](Options& o) { o.threads = 0; }, kInvalid},
    {"mip gap -1", [](Options& o) { o.mip_gap = -1.0; }, kInvalid},
    {"mip gap inf", [](Options& o) { o.mip_gap = kInf; }, kInvalid},
    {"mip gap 0", [](Options& o) { o.mip_gap = 0.0; }, nullptr},
    {"integer tol 0.5", [](Options& o) { o.integer_tol = 0.5; }, kInvalid},
    {"integer tol 0", [](Options& o) { o.integer_tol = 0.0; }, kInvalid},
    {"integer tol NaN", [](Options& o) { o.integer_tol = kNaN; }, kInvalid},
    {"power iterations 1000", [](Options& o) { o.power_iterations = 1000; }, nullptr},
    {"power iterations 1001", [](Options& o) { o.power_iterations = 1001; }, kInvalid},
    {"power iterations -1", [](Options& o) { o.power_iterations = -1; }, kInvalid},
    {"device gpu", [](Options& o) { o.device = "gpu"; }, "Unknown device"},
    {"device CPU", [](Options& o) { o.device = "CPU"; }, "Unknown device"},
    {"device hip", [](Options& o) { o.device = "hip"; }, nullptr},
    {"method Halpern", [](Options& o) { o.method = "Halpern"; },
     "Unknown method: use pdhg, halpern, rhpdhg or r2hpdhg"},
    {"method PDHG", [](Options& o) { o.method = "PDHG"; },
     "Unknown method: use pdhg, halpern, rhpdhg or r2hpdhg"},
    {"method dual-simplex", [](Options& o) { o.method = "dual-simplex"; }, nullptr},
    {"primal weight", [](Options& o) { o.primal_weight = "PID"; },
     "Unknown primal weight controller"},
    {"primal heuristic", [](Options& o) { o.primal_heuristic = "none"; },
     "Unknown primal heuristic"},
    {"scaling", [](Options& o) { o.scaling = "geometric"; },
     "Unknown scaling: use ruiz or combined"},
    {"node selection", [](Options& o) { o.node_selection = "breadth-first"; },
     "Unknown node selection policy"},
    {"branching", [](Options& o) { o.branching = "strong"; },
     "Unknown branching: use fractional or reliability"},
    {"gpu indices", [](Options& o) { o.gpu_indices = "16"; },
     "GPU indices must be auto, 32 or 64"},
    {"precision", [](Options& o) { o.matrix_precision = "fp32"; },
     "Matrix precision must be fp64 or mixed"},
    {"graphs on cpu", [](Options& o) { o.cuda_graphs = true; o.device = "cpu"; }, kNeedsCuda},
    {"graphs on auto", [](Options& o) { o.cuda_graphs = true; }, nullptr},
    {"mixed on cpu", [](Options& o) { o.matrix_precision = "mixed"; o.device = "cpu"; },
     kNeedsCuda},
    {"mixed graphs on cpu",
     [](Options& o) { o.matrix_precision = "mixed"; o.cuda_graphs = true; o.device = "cpu"; },
     kNeedsCuda},
    {"mixed halpern on cuda",
     [](Options& o) { o.matrix_precision = "mixed"; o.device = "cuda"; o.method = "rhpdhg"; },
     "Fixed Halpern operators require FP64 matrices"},
    {"mixed pdhg on cuda", [](Options& o) { o.matrix_precision = "mixed"; o.device = "cuda"; },
     nullptr},
    // Two faults: the earlier rule decides.
    {"device and method", [](Options& o) { o.device = "x"; o.method = "y"; }, "Unknown device"},
    {"tol and device", [](Options& o) { o.tol = 2.0; o.device = "x"; }, kInvalid},
    {"branching and indices", [](Options& o) { o.branching = "x"; o.gpu_indices = "x"; },
     "Unknown branching: use fractional or reliability"},
    {"indices and precision", [](Options& o) { o.gpu_indices = "x"; o.matrix_precision = "x"; },
     "GPU indices must be auto, 32 or 64"},
};

TEST(ValidateOptions, RulesInOrder) {
  for (const Case& c : kCases) {
    // A fresh default record per case keeps one case's changes out of the next.
    Options options;
    c.change(options);
    if (c.message == nullptr) {
      EXPECT_NO_THROW(validate_options(options)) << c.label;
    } else {
      // The label goes with the check so a failing case names itself.
      testing::expect_error([&] { validate_options(options); }, c.message, c.label);
    }
  }
}

TEST(ValidateOptions, HalpernMethods) {
  // Only the three lowercase Halpern names answer true. The empty name, "auto", "pdhg" and
  // capitalised "Halpern" answer false.
  const std::pair<const char*, bool> kMethods[] = {
      {"halpern", true}, {"rhpdhg", true},  {"r2hpdhg", true}, {"pdhg", false},
      {"auto", false},   {"", false},       {"Halpern", false}};
  for (const auto& [method, expected] : kMethods) {
    Options options;
    options.method = method;
    // The method string is streamed so a failure names the entry.
    EXPECT_EQ(is_halpern_method(options), expected) << method;
  }
}

}  // namespace
}  // namespace movarek
