#include "movarek/engines.hpp"

namespace movarek {

Result solve_barrier(const Model&, const Options&) {
  Result r;
  r.status = "UNSUPPORTED";
  r.message = "The barrier engine is not available yet";
  r.method = "barrier";
  return r;
}

}  // namespace movarek
