#include <stdexcept>

#include "movarek/solver.hpp"

namespace movarek {

Result solve_portfolio(const Model&, const Options&) {
  throw std::runtime_error("The concurrent portfolio is not available yet");
}

}  // namespace movarek
