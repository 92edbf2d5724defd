// How the solve road asks the advisor: a hardware report is fetched only for
// large models or when a GPU feature is requested, otherwise the advisor gets
// the empty report {no CUDA, 0, 0}.
#pragma once

#include <cstdint>

#include "movarek/advisor.hpp"
#include "movarek/stop.hpp"

namespace movarek {

inline Advice advise_for_solve(const Model& model, const Options& options) {
  const bool report_needed =
      static_cast<std::int64_t>(model.A.values.size() + model.Q.values.size()) > 99999 ||
      gpu_request(options) || options.cuda_graphs || options.matrix_precision == "mixed" ||
      options.gpu_presolve || options.batch_strong_branching;
  return advise_model(model, options, report_needed ? hardware_info() : Hardware{});
}

}  // namespace movarek
