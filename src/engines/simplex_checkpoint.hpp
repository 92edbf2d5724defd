// The simplex checkpoint document "pelmorix-simplex-1": the basis, phase,
// degenerate-pivot count and iteration count of a run, inside the shared
// checkpoint envelope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "movarek/options.hpp"

namespace movarek {

// What identifies the run a checkpoint belongs to: the input model (before
// presolve), the model the driver works on, and its standard form.
struct SimplexCheckpointKey {
  std::string fingerprint;
  std::string prepared_fingerprint;
  std::string basis_fingerprint;
};

// The state a checkpoint carries.
struct SimplexCheckpointState {
  std::vector<std::int32_t> basis;
  std::int32_t phase = 1;  // 0 dual simplex, 1 primal phase one, 2 phase two
  std::int32_t degenerate_pivots = 0;
  std::int64_t iterations = 0;
};

// The document {"schema", "fingerprint", "prepared_fingerprint",
// "configuration", "basis_fingerprint", "basis", "phase",
// "degenerate_pivots", "iterations"}.
nlohmann::json simplex_checkpoint_document(const SimplexCheckpointKey& key, const Options& options,
                                           const SimplexCheckpointState& state);

// Writes the document to options.checkpoint_out through the envelope's writer
// (nothing when the path is empty); its errors pass through.
void write_simplex_checkpoint(const SimplexCheckpointKey& key, const Options& options,
                              const SimplexCheckpointState& state);

// Reads options.resume and checks it against the run: the envelope's checks
// (schema, key.fingerprint, configuration, "iterations"), then "Simplex
// checkpoint transformed model mismatch" when "basis_fingerprint" or
// "prepared_fingerprint" differ, "Simplex checkpoint basis dimensions" when
// "basis" does not have `rows` entries, "Invalid simplex checkpoint basis"
// for an entry that is not an integer in [0, columns) or repeats, "Invalid
// simplex checkpoint phase" for a phase other than 0, 1, 2 or a
// degenerate-pivot count outside [0, 2^31). Integers are range-checked
// before narrowing, so 4294967296 never passes as 0; a fractional number is
// refused like an out-of-range one. Missing keys and values of the wrong
// JSON kind raise the JSON library's errors.
SimplexCheckpointState read_simplex_checkpoint(const SimplexCheckpointKey& key,
                                               const Options& options, std::size_t rows,
                                               std::size_t columns);

}  // namespace movarek
