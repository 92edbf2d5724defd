/*
 * Fixes how many standard rows the simplex form builder accepts.
 */
#include "movarek/engines.hpp"

namespace movarek {

std::int64_t simplex_row_limit() { return 4096; }

}  // namespace movarek
