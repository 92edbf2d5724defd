// The barrier checkpoint "pelmorix-barrier-1": the engine envelope plus the
// iterate in the problem form's space and the best verified candidate in the
// original model's space.
#pragma once

#include <string>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include "engines/barrier_newton.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"

namespace movarek {

inline constexpr const char* kBarrierSchema = "pelmorix-barrier-1";

// The document {"schema", "fingerprint", "configuration", "iterations"
// (result.iterations), "best_x" (result.primal), "best_y" (result.dual), "x",
// "y", "z", "slack"}. A non-finite number becomes null (such a document
// cannot be resumed).
nlohmann::json barrier_checkpoint_document(const std::string& fingerprint, const Options& options,
                                           const Result& result, const BarrierIterate& it);

// Writes the document to options.checkpoint_out through
// write_engine_checkpoint; nothing when the path is empty. Its errors pass
// to the caller.
void write_barrier_checkpoint(const std::string& fingerprint, const Options& options,
                              const Result& result, const BarrierIterate& it);

// Reads the array at `key` of `document` into `target`, whose length it
// must have ("Barrier checkpoint dimensions"); every entry must be finite
// and, with `positive`, strictly above 0 ("Invalid barrier checkpoint
// vector"). A document that is not an object, a missing key and an entry
// that is not a number raise the JSON library's errors. `target` is changed
// only when everything passes.
void read_barrier_vector(const nlohmann::json& document, const std::string& key,
                         Eigen::VectorXd& target, bool positive);

// Resumes from the checkpoint at options.resume: checks its envelope
// (schema, fingerprint of `model`, configuration, iteration counter) with
// read_engine_checkpoint, reads "x", "y", "z" and "slack" into `it` (whose
// vectors carry the form's lengths), the count into result.iterations and
// the best candidate into result.primal and result.dual. A candidate, when
// either vector is non-empty, must have the model's column and row counts
// ("Barrier checkpoint best-candidate dimensions") and verify to a finite
// accuracy on `model` ("Invalid barrier checkpoint candidate"), which then
// becomes result.accuracy. Nothing is changed when an error is raised.
void resume_barrier(const Model& model, const std::string& fingerprint, const Options& options,
                    BarrierIterate& it, Result& result);

}  // namespace movarek
