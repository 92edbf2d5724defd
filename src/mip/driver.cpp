#include "movarek/mip.hpp"

namespace movarek {

Result solve_mip(const Model&, const Options&) {
  Result r;
  r.status = "UNSUPPORTED";
  r.message = "Mixed-integer branch-and-cut is not available yet";
  return r;
}

}  // namespace movarek
