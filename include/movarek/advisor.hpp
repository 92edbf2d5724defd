// The advisor: device and method from a model's size and structure, the
// options and the hardware report.
#pragma once

#include <cstdint>
#include <string>

#include "movarek/export.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"

namespace movarek {

struct MOVAREK_API Advice {
  std::string method;  // recommended method word
  std::string device;  // recommended device word
  // The device reason, followed by a method reason when the method was chosen
  // here (options.method "auto").
  std::string reason;
  std::int64_t sparse_nonzeros = 0;   // stored entries of A plus those of Q
  std::int64_t transformed_rows = 0;  // rows of the one-sided inequality form
  std::int64_t integer_variables = 0;
  double estimated_gpu_bytes = 0.0;   // sparse_nonzeros * 48 + (rows + cols + 2) * 240
  double coefficient_range = 1.0;     // max |a| / min nonzero |a|; 1 without entries
  double newton_fill_estimate = 0.0;  // sum over rows of (entries in the row)^2
};

struct MOVAREK_API Hardware {
  bool cuda_available = false;
  double free_gpu_bytes = 0.0;
  double total_gpu_bytes = 0.0;
};

// Recommends a device ("cpu" or "cuda", or the caller's word when it is not
// "auto") and, when options.method is "auto", a method ("pdhg", "simplex",
// "dual-simplex" or "barrier"); any other method word is kept. Pure; never
// throws for a model whose vectors have their validated lengths.
MOVAREK_API Advice advise_model(const Model& model, const Options& options,
                                const Hardware& hardware);

// The hardware report of this build: no GPU, {false, 0, 0}.
MOVAREK_API Hardware hardware_info();

}  // namespace movarek
