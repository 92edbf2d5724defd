// The one signature every cut family implements, and the families the search
// runs: a new family is a new file and one line in a table here.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "movarek/mip.hpp"

namespace movarek {

// A cut family: appends at most about `limit` rows derived from the rows of
// `model` (in place; existing rows, columns and the objective stay) and
// returns how many it appended. With a point (one value per column, usually
// a node LP solution) only cuts the point violates are kept; without one every
// derived cut is. The model carries the column kinds of the input model.
using CutFamily = int (*)(Model& model, int limit, const std::vector<double>* point);

struct CutFamilyCall {
  CutFamily generate;
  int limit;
};

// Cover and clique cuts as a family: they have no separation point, so the
// point is not read.
int binary_cut_family(Model& model, int limit, const std::vector<double>* point);

// Run once at the root, without a point, on the copy of the input model.
inline constexpr std::array<CutFamilyCall, 3> kRootCutFamilies = {
    CutFamilyCall{binary_cut_family, 64}, CutFamilyCall{add_integer_lattice_cuts, 32},
    CutFamilyCall{add_mir_cuts, 64}};

// Run at a node LP point: in the local cut rounds and to feed the cut pool
// (whose separation reproduces exactly these calls).
inline constexpr std::array<CutFamilyCall, 2> kNodeCutFamilies = {
    CutFamilyCall{add_integer_lattice_cuts, 8}, CutFamilyCall{add_mir_cuts, 16}};

// Runs the calls in order on `model` and returns the sum of their counts.
template <std::size_t N>
std::int64_t run_cut_families(const std::array<CutFamilyCall, N>& calls, Model& model,
                              const std::vector<double>* point) {
  std::int64_t added = 0;
  for (const CutFamilyCall& call : calls) added += call.generate(model, call.limit, point);
  return added;
}

}  // namespace movarek
