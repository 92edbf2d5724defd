// The two pools of learned conflicts: the subset tests that keep them free
// of weaker conflicts and the filing rule. Their unit propagation is exported
// (movarek/mip.hpp).
#pragma once

#include <vector>

#include "movarek/mip.hpp"

namespace movarek {

// Bound literal order of a conflict: variable, then `lower` false before
// true, then value.
bool bound_literal_before(const BoundLiteral& a, const BoundLiteral& b);

// True when every literal of a occurs in b; both sorted in their conflict
// order. Bound literals are equal when variable, kind and value are equal;
// binary literals when column and value are.
bool bound_conflict_includes(const BoundConflict& a, const BoundConflict& b);
bool binary_conflict_includes(const BinaryConflict& a, const BinaryConflict& b);

// Files conflict c in its pool: nothing happens when a pooled conflict is
// included in c (returns false); otherwise every pooled conflict that
// includes c goes, the oldest goes when 128 remain, c is appended and true
// returned.
bool file_bound_conflict(std::vector<BoundConflict>& pool, BoundConflict c);
bool file_binary_conflict(std::vector<BinaryConflict>& pool, BinaryConflict c);

}  // namespace movarek
