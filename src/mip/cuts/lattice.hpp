// The lattice cut of one row, shared by the lattice family and the cut
// pool's separation.
#pragma once

#include <optional>
#include <vector>

#include "mip/cuts/cut_rows.hpp"
#include "mip/row_append.hpp"
#include "movarek/model.hpp"

namespace movarek {

struct LatticeCut {
  std::vector<RowTerm> terms;  // a_j / g, in the order of the source row
  double lower;                // may be -inf
  double upper;                // may be +inf
};

// For a row (bounds lower, upper) over integer columns with integral
// coefficients of magnitude at most 2^30 and common divisor g > 1: the row
// divided by g with its bounds rounded inward to integers (each quotient
// first stepped one extended value outward), when that tightens a side;
// a cut whose bounds cross keeps its upper side only. Nothing otherwise, or
// when a new finite bound reaches 2^52 in magnitude.
std::optional<LatticeCut> derive_lattice_cut(RowView row, double lower, double upper,
                                             const std::vector<VarType>& types);

// Entries, then lower, then upper.
Signature lattice_signature(const LatticeCut& cut);

// True when the activity at x (accumulated in extended precision) lies below
// lower - 1e-7 or above upper + 1e-7. x must cover the cut's columns.
bool lattice_cut_violated(const LatticeCut& cut, const std::vector<double>& x);

}  // namespace movarek
