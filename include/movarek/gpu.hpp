// The solver's entry points to a GPU. This build has no GPU backend:
// cuda_available() is false and every other entry point throws a
// std::runtime_error naming the missing build feature. Callers check
// cuda_available() first, so a GPU build can replace these without touching them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "movarek/export.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/pdhg.hpp"
#include "movarek/result.hpp"
#include "movarek/sparse.hpp"

namespace movarek {

MOVAREK_API bool cuda_available();
// "CUDA backend not compiled" in this build.
MOVAREK_API std::string cuda_description();

// Throws "CUDA backend not compiled; rebuild with -DMOVAREK_CUDA=ON".
MOVAREK_API std::unique_ptr<IterationBackend> cuda_backend(
    const Model& model, const std::vector<double>& x0, const std::vector<double>& y0,
    bool adaptive, bool halpern, double reflection, bool halpern_restart, bool cuda_graphs,
    const std::string& gpu_indices, const std::string& matrix_precision);

// Throws "GPU matrix compaction requires a CUDA build".
MOVAREK_API Sparse cuda_compact_matrix(const Sparse& matrix,
                                       const std::vector<std::int64_t>& first_map,
                                       const std::vector<std::int64_t>& second_map,
                                       std::int64_t count);

// Throws "GPU propagation requires a CUDA build".
MOVAREK_API bool cuda_propagate_integer_bounds(const Model& model, std::vector<double>& lower,
                                               std::vector<double>& upper, int passes);

// Throws "Batched relaxations require a CUDA build".
MOVAREK_API std::vector<Result> cuda_batch_relaxations(
    const Model& model, const std::vector<std::vector<double>>& lowers,
    const std::vector<std::vector<double>>& uppers, const Options& options);

// Throws "GPU Newton solve requires CUDA".
MOVAREK_API std::vector<double> cuda_linear_solve(const Sparse& matrix,
                                                  const std::vector<double>& rhs,
                                                  const Options& options);

}  // namespace movarek
