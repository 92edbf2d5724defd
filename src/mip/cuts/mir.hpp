// The mixed-integer rounding cut of one side of one row, shared by the MIR
// family and the cut pool's separation.
#pragma once

#include <optional>
#include <vector>

#include "mip/cuts/cut_rows.hpp"
#include "mip/row_append.hpp"
#include "movarek/model.hpp"

namespace movarek {

// sum(terms) >= rhs, upper side +inf.
struct MirCut {
  std::vector<RowTerm> terms;  // nonzero coefficients, in the order of the source row
  double rhs;
};

// The MIR cut of the side sum(s a_j x_j) >= s b of a row (s = +1 with b the
// lower bound, s = -1 with b the upper bound) after shifting every column to
// its lower bound: nothing when b is infinite, the row is empty or has no
// integer column, a lower bound is infinite, of magnitude 2^30 or more, or
// fractional at an integer column, the shifted right-hand side beta is out
// of range or (within 1e-6) integral, a coefficient reaches 2^30, or no term
// remains. Every rounding is directed so that the cut holds at each point
// with x >= lower bounds that satisfies the side.
std::optional<MirCut> derive_mir_cut(RowView row, double s, double b,
                                     const std::vector<double>& col_lower,
                                     const std::vector<VarType>& types);

// Terms, then rhs.
Signature mir_signature(const MirCut& cut);

// True when x violates the cut by more than 1e-7 (1 + |rhs| + sum |c_j x_j|),
// summed in extended precision; false when an x_j of the cut or the activity
// is not finite. x must cover the cut's columns.
bool mir_cut_violated(const MirCut& cut, const std::vector<double>& x);

}  // namespace movarek
