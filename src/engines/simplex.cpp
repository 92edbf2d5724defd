#include "movarek/engines.hpp"

namespace movarek {

Result solve_simplex(const Model&, const Options&) {
  Result r;
  r.status = "UNSUPPORTED";
  r.message = "The simplex engine is not available yet";
  r.method = "simplex";
  return r;
}

}  // namespace movarek
