// The envelope shared by the simplex, barrier and portfolio checkpoints: a
// compact JSON object with "schema", "fingerprint", "configuration" and
// "iterations" next to the engine's own members.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "movarek/export.hpp"
#include "movarek/options.hpp"

namespace movarek {

// The options that must not change between a solve and its resume, as the
// five-member object {"device", "presolve", "scaling", "scaling_passes",
// "tolerance"} taken as given (nothing is validated). Method, limits,
// threads and the checkpoint interval are not part of it.
MOVAREK_API nlohmann::json checkpoint_configuration(const Options& options);

// Writes `document` as given, in compact form, to `path` through the safe
// file writer (a uniquely named temporary file beside it, synced and renamed
// over it; links followed; devices and pipes written in place); an empty
// path does nothing. Throws "Cannot write solver checkpoint" when the file
// cannot be created or opened (a directory among them), "Solver checkpoint
// write failed" when writing, syncing or renaming fails, and the JSON
// library's error for a string that is not UTF-8. A failure never touches
// the file at `path` and leaves no temporary file.
MOVAREK_API void write_engine_checkpoint(const std::string& path, const nlohmann::json& document);

// Reads the first JSON value of the file at `path` (text after it is
// ignored) and returns it after checking, in this order: "schema" equals
// `schema`, "fingerprint" equals `fingerprint`, "configuration" equals
// checkpoint_configuration(options) (else "Solver checkpoint
// model/configuration mismatch"), and "iterations" is a JSON integer from 0
// to 2^63 - 1 (else "Invalid checkpoint iteration counter"; 3.0 is refused).
// "Cannot open solver checkpoint" when the file cannot be opened; malformed
// text, a missing member or a document that is not an object raise the JSON
// library's errors.
MOVAREK_API nlohmann::json read_engine_checkpoint(const std::string& path,
                                                  const std::string& schema,
                                                  const std::string& fingerprint,
                                                  const Options& options);

}  // namespace movarek
