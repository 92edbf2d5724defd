#include "mip/search.hpp"

#include <stdexcept>

#include "movarek/solver.hpp"

namespace movarek {

Result solve_relaxation(const Model& model, const Options& options) {
  try {
    return solve_continuous(model, options);
  } catch (const std::runtime_error& error) {
    return failed_relaxation(error);
  }
}

Result failed_relaxation(const std::runtime_error& error) {
  Result failed;
  failed.status = "NUMERICAL_ERROR";
  failed.message = error.what();
  return failed;
}

Options probe_options(const SearchContext& search, const NodeContext& node,
                      std::int64_t iteration_cap) {
  Options options = node.node_options;
  const Result& r = node.relaxation;
  // A warm start of the wrong length would be read out of range by the
  // engines, which take it as given: such a part is left out.
  const bool fits_x = r.primal.size() == node.node_model.c.size();
  const bool fits_y = r.dual.size() == node.node_model.row_lower.size();
  options.warm_start_primal = fits_x ? r.primal : std::vector<double>{};
  options.warm_start_dual = fits_y ? r.dual : std::vector<double>{};
  options.warm_start_basis = r.basis;
  options.warm_start_basis_fingerprint = r.basis_fingerprint;
  options.iteration_limit = std::min(options.iteration_limit, iteration_cap);
  options.time_limit = search.remaining();
  return options;
}

}  // namespace movarek
