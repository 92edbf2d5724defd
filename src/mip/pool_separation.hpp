// Separation of new cuts for the cut pool at a node LP point.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "mip/cuts/cut_rows.hpp"
#include "mip/cuts/lattice.hpp"
#include "mip/cuts/mir.hpp"
#include "movarek/mip.hpp"

namespace movarek {

// The plain form: copies `relaxation`, gives the copy the column kinds
// `types`, runs the node cut families at x on it and returns its new rows
// (terms, bounds, efficacy at x; age and uses 0) in order. Throws the
// families' point errors when x does not have one value per column.
std::vector<PoolCut> separate_on_copy(const Model& relaxation, const std::vector<VarType>& types,
                                      const std::vector<double>& x);

// The same result, bit for bit, from derivations made once: the relaxation
// model does not change during a search, so every row's lattice cut and the
// MIR cuts of both its sides (and of each possible lattice row) are derived at
// construction; separate() only tests them at x. A relaxation whose matrix
// is not in canonical form (which the copy's rebuild would change) is
// separated the plain way.
class PoolSeparator {
 public:
  // Keeps copies of what it needs; `relaxation` need not outlive it.
  PoolSeparator(const Model& relaxation, const std::vector<VarType>& types);
  std::vector<PoolCut> separate(const std::vector<double>& x) const;

 private:
  struct MirCandidate {
    MirCut cut;
    Signature signature;
    std::size_t row;       // source row (relaxation rows only)
    bool in_base = false;  // equal to the signature of a relaxation row
  };
  struct LatticeCandidate {
    LatticeCut cut;
    std::optional<Signature> mir_signature;  // as a row of the MIR call (finite lower)
    std::vector<MirCandidate> mir;           // the MIR cuts of this row
  };

  std::size_t columns_ = 0;
  std::size_t rows_ = 0;  // lattice row k is row rows_ + k of the MIR call
  std::vector<LatticeCandidate> lattice_;
  std::vector<MirCandidate> mir_;
  std::optional<Model> plain_;  // set when separation goes the plain way
};

}  // namespace movarek
