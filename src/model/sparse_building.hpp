// Building the canonical matrix from triplets held in any storage.
#pragma once

#include <cstdint>
#include <span>

#include "movarek/sparse.hpp"

namespace movarek {

// Sparse::build on entries the caller lends: the same matrix, bit for bit,
// and the same errors. The entries may be left reordered.
Sparse build_sparse(std::int64_t rows, std::int64_t cols, std::span<Entry> entries);

}  // namespace movarek
