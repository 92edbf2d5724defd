// Tightened column bounds that carry their own proofs, and the dual lifting
// that turns a dual of the tightened model into one of the original model.
#pragma once

#include <cstdint>
#include <vector>

#include "movarek/export.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/sparse.hpp"

namespace movarek {

// One bound of another column used by a derivation. `proof` numbers bounds as
// BoundPostsolve does; coefficient = |a_ik / a_ij|.
struct ProofTerm {
  std::int64_t proof = 0;
  double coefficient = 0.0;
};

// One derived bound: row `row` implies a lower (or upper) bound of column
// `column`. multiplier = +1/a_ij for an upper bound, -1/a_ij for a lower
// bound: positive when the row's upper bound was used, negative for its lower.
struct BoundProof {
  std::int64_t column = 0;
  std::int64_t row = 0;
  bool lower = false;
  double multiplier = 0.0;
  std::vector<ProofTerm> terms;
};

// Proof numbering: 2j and 2j + 1 are the model's own lower and upper bound of
// column j; 2n + k is record k of `proofs`. A record only refers to bounds
// numbered below its own.
struct MOVAREK_API BoundPostsolve {
  std::vector<double> col_lower;  // tightened bounds, n each
  std::vector<double> col_upper;
  std::vector<std::int64_t> lower_proof;  // what proves col_lower[j]
  std::vector<std::int64_t> upper_proof;  // what proves col_upper[j]
  std::vector<BoundProof> proofs;         // in acceptance order; at most 200,000
  Sparse At;  // transpose of the model's A; empty while there are no proofs

  BoundPostsolve();
  BoundPostsolve(const BoundPostsolve& other);
  BoundPostsolve(BoundPostsolve&& other) noexcept = default;
  BoundPostsolve& operator=(const BoundPostsolve& other) = default;
  BoundPostsolve& operator=(BoundPostsolve&& other) noexcept = default;
  ~BoundPostsolve();

  // Moves the reduced cost resting on each tightened bound back onto the rows
  // that proved it, so that the result certifies the model the proofs were
  // made for. x: primal point (n), y: dual or Farkas ray (m), objective: true
  // for a dual solution (reduced costs include c, d and Q), false for a ray.
  // Without proofs returns y unchanged (no checks). Otherwise throws "Bound
  // postsolve dimensions" when x, y or the record do not match the model.
  std::vector<double> lift_dual(const Model& model, const std::vector<double>& x,
                                const std::vector<double>& y, bool objective) const;
};

// Re-derives the proposed column bounds (lower, upper; n each) from single
// rows of the model with outward-rounded extended arithmetic, keeping every
// bound it can prove and the proof behind it; a bound never goes beyond its
// proposal. At most 5 passes, rows of at most 4096 entries, 200,000 records
// and 2,000,000 proof terms. Proposals of the wrong length tighten nothing.
// Stops early, keeping what it has, on the interrupt flag, the options' stop
// token or options.time_limit seconds. Never throws on data.
MOVAREK_API BoundPostsolve prove_gpu_bounds(const Model& model, const std::vector<double>& lower,
                                            const std::vector<double>& upper,
                                            const Options& options);

}  // namespace movarek
