// The simplex and barrier engines.
#pragma once

#include <cstdint>

#include "movarek/export.hpp"

namespace movarek {

// Largest number of transformed (one-sided inequality) rows that the simplex
// standard form accepts: 4096. The advisor's compact-LP test uses the same
// limit, so it never sends a model to the simplex engine that it would refuse.
MOVAREK_API std::int64_t simplex_row_limit();

}  // namespace movarek
