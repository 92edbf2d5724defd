/*
 * Stands in for the CUDA entry points in a build without a GPU runtime. cuda_available answers
 * false and cuda_description returns a fixed text. Every GPU operation throws a runtime_error
 * naming the missing CUDA build, so a caller that reaches a GPU path gets an exception instead of
 * a result.
 */
#include "movarek/gpu.hpp"

#include <stdexcept>

namespace movarek {

// No GPU runtime is linked or loaded in this build.

bool cuda_available() { return false; }

std::string cuda_description() { return "CUDA backend not compiled"; }

std::unique_ptr<IterationBackend> cuda_backend(const Model&, const std::vector<double>&,
                                               const std::vector<double>&, bool, bool, double,
                                               bool, bool, const std::string&,
                                               const std::string&) {
  // setup_pdhg falls back to the CPU only on errors mentioning GPU storage or out of memory; this
  // text has neither, so it propagates to the caller.
  throw std::runtime_error("CUDA backend not compiled; rebuild with -DMOVAREK_CUDA=ON");
}

Sparse cuda_compact_matrix(const Sparse&, const std::vector<std::int64_t>&,
                           const std::vector<std::int64_t>&, std::int64_t) {
  throw std::runtime_error("GPU matrix compaction requires a CUDA build");
}

bool cuda_propagate_integer_bounds(const Model&, std::vector<double>&, std::vector<double>&,
                                   int) {
  throw std::runtime_error("GPU propagation requires a CUDA build");
}

std::vector<Result> cuda_batch_relaxations(const Model&, const std::vector<std::vector<double>>&,
                                           const std::vector<std::vector<double>>&,
                                           const Options&) {
  throw std::runtime_error("Batched relaxations require a CUDA build");
}

std::vector<double> cuda_linear_solve(const Sparse&, const std::vector<double>&, const Options&) {
  throw std::runtime_error("GPU Newton solve requires CUDA");
}

}  // namespace movarek
