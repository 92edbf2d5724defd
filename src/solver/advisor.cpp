/*
 * Recommends a device and a solve method for a model from cheap statistics over its data.
 * advise_model fills the size counts first, then choose_device sets the device and starts the
 * reason text. choose_method runs only when options.method is "auto"; it reads the chosen device
 * and appends to that reason. hardware_info returns a default-constructed report.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "movarek/advisor.hpp"
#include "movarek/engines.hpp"

namespace movarek {

namespace {

// NaN fails the comparison and infinities exceed the largest finite value.
bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// Counts each finite bound of a column that is not fixed and each finite row bound, with a row
// whose bounds are equal counted once. Example: column [0, 5] adds 2, [0, +inf) adds 1, fixed [3,
// 3] adds 0; row [1, 1] adds 1.
std::int64_t count_transformed_rows(const Model& model) {
  std::int64_t count = 0;
  // Taking the shorter length keeps the loop in range even on a model whose bound vectors differ
  // in size.
  const std::size_t n = std::min(model.col_lower.size(), model.col_upper.size());
  for (std::size_t j = 0; j < n; ++j) {
    const double lower = model.col_lower[j];
    const double upper = model.col_upper[j];
    if (lower == upper) continue;  // fixed; a NaN on either side counts as differing
    count += finite(lower) ? 1 : 0;
    count += finite(upper) ? 1 : 0;
  }
  const std::size_t m = std::min(model.row_lower.size(), model.row_upper.size());
  for (std::size_t i = 0; i < m; ++i) {
    const double lower = model.row_lower[i];
    const double upper = model.row_upper[i];
    count += finite(lower) ? 1 : 0;
    count += finite(upper) && !(upper == lower) ? 1 : 0;
  }
  return count;
}

double coefficient_range(const Sparse& a) {
  // Example: nonzero magnitudes 0.001 and 1000 give 1e6; an empty matrix or one of only zeros
  // gives 1.
  long double largest = 0.0L;
  long double smallest = std::numeric_limits<long double>::infinity();
  bool found = false;
  for (double v : a.values) {
    const long double magnitude = std::fabs(static_cast<long double>(v));
    if (magnitude == 0.0L) continue;
    largest = std::max(largest, magnitude);
    smallest = std::min(smallest, magnitude);
    found = true;
  }
  if (largest != 0.0L && found) return static_cast<double>(largest / smallest);
  return 1.0;
}

// Sums the squared entry count of each row: a row of 3 entries adds 9.
double newton_fill_estimate(const Sparse& a) {
  double fill = 0.0;
  for (std::size_t i = 0; i + 1 < a.row_ptr.size(); ++i) {
    const double entries = static_cast<double>(a.row_ptr[i + 1] - a.row_ptr[i]);
    fill += entries * entries;
  }
  return fill;
}

bool gpu_feature_requested(const Options& options) {
  return options.cuda_graphs || options.matrix_precision == "mixed" || options.gpu_presolve ||
         options.batch_strong_branching;
}

void choose_device(Advice& advice, const Options& options, const Hardware& hardware) {
  // Any explicit device is taken as given, without the memory or size checks.
  if (options.device != "auto") {
    advice.device = options.device;
    advice.reason = "Explicit backend request";
    return;
  }
  // The estimate may use at most 80% of the free GPU memory: 1e9 free bytes admit up to 8e8.
  const bool fits = hardware.cuda_available && hardware.free_gpu_bytes > 0.0 &&
                    advice.estimated_gpu_bytes <= 0.8 * hardware.free_gpu_bytes;
  if (!hardware.cuda_available) {
    advice.device = "cpu";
    advice.reason = "CPU: no supported GPU available";
  } else if (!fits) {
    advice.device = "cpu";
    advice.reason = "CPU: estimated device storage exceeds the available-memory guard";
  } else if (advice.sparse_nonzeros <= 99999 && !gpu_feature_requested(options)) {
    advice.device = "cpu";
    advice.reason = "CPU: small sparse workload; transfer/launch costs dominate";
  } else {
    advice.device = "cuda";
    advice.reason = "GPU: large sparse workload fits the available-memory guard";
  }
}

void choose_method(Advice& advice, const Model& model, const Options& options) {
  constexpr const char* kFirstOrder = "; matrix-free first-order iterations avoid basis/Newton fill";
  // These options are honoured only by PDHG, so they force it whatever the device.
  if (!options.checkpoint_out.empty() || !options.resume.empty() ||
      options.power_iterations > 0 || options.polishing || options.primal_weight == "pid" ||
      !options.adaptive) {
    advice.method = "pdhg";
    // += extends the device reason that choose_device wrote.
    advice.reason += "; PDHG preserves checkpoints and requested first-order controls";
    return;
  }
  // Any device other than the CPU gets PDHG.
  if (advice.device != "cpu") {
    advice.method = "pdhg";
    advice.reason += kFirstOrder;
    return;
  }
  const std::int64_t rows = model.A.rows;
  const std::int64_t cols = model.A.cols;
  if (!model.is_qp() && advice.transformed_rows <= simplex_row_limit() && cols <= 50000 &&
      advice.sparse_nonzeros <= 300000) {
    if (options.warm_start_basis.empty()) {
      advice.method = "simplex";
      advice.reason += "; compact LP admits sparse basis factorization";
    } else {
      advice.method = "dual-simplex";
      advice.reason += "; compatible basis can accelerate reoptimization";
    }
  } else if (model.is_qp() && !model.Q.values.empty() && options.tol <= 1e-7 && cols <= 512 &&
             rows <= 512 && advice.newton_fill_estimate <= 1e6) {
    advice.method = "barrier";
    advice.reason += "; small coupled QP with strict tolerance admits sparse Newton steps";
  } else {
    advice.method = "pdhg";
    advice.reason += kFirstOrder;
  }
}

}  // namespace

Advice advise_model(const Model& model, const Options& options, const Hardware& hardware) {
  Advice advice;
  // Stored entries of A and Q together, explicit zeros included.
  advice.sparse_nonzeros =
      static_cast<std::int64_t>(model.A.values.size() + model.Q.values.size());
  // 48 bytes per nonzero plus 240 per row, per column and two more. Example: 1000 nonzeros, 100
  // rows and 200 columns give 48000 + 302 * 240 = 120480 bytes.
  advice.estimated_gpu_bytes =
      static_cast<double>(advice.sparse_nonzeros) * 48.0 +
      static_cast<double>(model.A.rows + model.A.cols + 2) * 240.0;
  advice.coefficient_range = coefficient_range(model.A);
  advice.transformed_rows = count_transformed_rows(model);
  // Every variable type other than continuous counts as integer.
  advice.integer_variables = static_cast<std::int64_t>(
      std::count_if(model.var_types.begin(), model.var_types.end(),
                    [](VarType t) { return t != VarType::continuous; }));
  advice.newton_fill_estimate = newton_fill_estimate(model.A);

  choose_device(advice, options, hardware);
  // The requested method stands unless it is "auto".
  advice.method = options.method;
  if (options.method == "auto") choose_method(advice, model, options);
  return advice;
}

Hardware hardware_info() { return Hardware{}; }

}  // namespace movarek
