// The search's pool of globally valid cuts and the extra rows of a node
// relaxation: efficacy, ageing, offer and eviction, node-row selection.
#pragma once

#include <cstdint>
#include <vector>

#include "movarek/mip.hpp"

namespace movarek {

class PoolSeparator;

inline constexpr std::size_t kPoolRowsPerNode = 16;
inline constexpr double kEfficacyThreshold = 1e-7;
inline constexpr std::int32_t kPoolAgeLimit = 10;

// Violation of the cut at x (below `lower` or above `upper`; an infinite
// bound never counts) divided by max(1, Euclidean norm of its coefficients),
// summed in extended precision; 0 for a satisfied cut and for one without
// terms. Throws "Pool cut column out of range" for a term outside x.
double cut_efficacy(const PoolCut& cut, const std::vector<double>& x);

// Evaluates every cut at x: stores its efficacy, resets its age when the
// efficacy exceeds 1e-7 and adds 1 otherwise; then removes the cuts older
// than 10, keeping the order of the rest.
void age_cut_pool(std::vector<PoolCut>& pool, const std::vector<double>& x);

// Offers a candidate: dropped (false) when a pooled cut has the same terms
// (columns and coefficients compared exactly, in order) and bounds; else,
// at 64 cuts, the first cut of least efficacy goes, and the candidate is
// appended (true).
bool offer_pool_cut(std::vector<PoolCut>& pool, PoolCut candidate);

// The pool's work after a node LP with solution x (one value per column of
// the input model): ageing, then separation at x and the offer of every new
// cut, each appended one counted in `cuts_added`. Candidates are not aged in
// the round they arrive.
void maintain_cut_pool(std::vector<PoolCut>& pool, const PoolSeparator& separator,
                       const std::vector<double>& x, std::int64_t& cuts_added);

// The extra rows of a node relaxation: the pool stably re-sorted by stored
// efficacy (largest first; NaN last), the first 16 copied (their `uses`
// grow), then one row per binary conflict in pool order: for each literal
// (j, v) the term (j, +1) for v = 0 and (j, -1) otherwise, lower 1 - sum of
// the values, upper +inf.
std::vector<PoolCut> select_node_rows(std::vector<PoolCut>& pool,
                                      const std::vector<BinaryConflict>& conflicts);

// Appends the rows to the node model, named "pelmorix_pool_<row>" made
// unique by appending "_"; an empty list leaves the model untouched. Rows in
// canonical form (ascending distinct in-range columns, finite nonzero
// values) on a canonical matrix are copied behind it; anything else (rows
// restored from a checkpoint may hold repeated or zero terms) goes through
// Sparse::build, whose errors pass through.
void append_pool_rows(Model& node_model, const std::vector<PoolCut>& rows);

}  // namespace movarek
