// Independent replay of the checks a certificate rests on.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "movarek/model.hpp"

namespace movarek {

// Re-derives every claim of a certificate document from the model alone and
// returns the verification report {"valid", "status", "checks", "metrics"}.
// Deterministic: the same model and document give the same report. Throws
// (never a partial report) on a foreign or malformed certificate:
// "Tolerance exceeds verifier policy", "Model dimensions mismatch",
// "Objective sense mismatch", "Problem type mismatch", "Only LP Farkas
// certificates supported", "Unknown certificate kind", "Nonconvex quadratic
// certificate unsupported", "Candidate dimensions mismatch", "Expected finite
// number", "Nonfinite number", the model's validation error, and the JSON
// library's errors for missing or mistyped members.
nlohmann::json replay_verification(const Model& model, const nlohmann::json& certificate);

// The candidate vectors of a certificate being written, as the writer holds
// them before they become its name-keyed members, and whether those members
// have one key per column and per row name (names that differ only in
// invalid UTF-8 share one).
struct WrittenCandidates {
  const std::vector<double>* primal = nullptr;
  const std::vector<double>* dual = nullptr;
  const std::vector<double>* ray = nullptr;
  bool column_keys_distinct = true;
  bool row_keys_distinct = true;
};

// replay_verification of a certificate under construction whose "primal",
// "dual" and "ray" members are still the vectors of `candidates` and whose
// "model_fingerprint" may still be being computed (none of these members
// is read), for a validated model. `fingerprint_matches`: the fingerprint
// the certificate will carry is the model's (the writer's own digest of it,
// which may still be running beside the replay). The report and the errors
// are those of replay_verification on the finished document.
nlohmann::json replay_written_certificate(const Model& model, const nlohmann::json& certificate,
                                          bool fingerprint_matches,
                                          const WrittenCandidates& candidates);

// A JSON integer or floating number as a double: "Expected finite number"
// for any other JSON type, "Nonfinite number" for an infinite or NaN value.
double read_finite_number(const nlohmann::json& value);

// An object with exactly one member per name, read in the order of names:
// "Candidate dimensions mismatch" when value is not an object of that size;
// a missing name raises the JSON library's key-not-found error.
std::vector<double> read_named_vector(const nlohmann::json& value,
                                      const std::vector<std::string>& names);

}  // namespace movarek
