// Verification certificates: a self-contained record of one answer that a
// third party re-checks against the model without trusting the solver.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "movarek/export.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"

namespace movarek {

// SHA-256 (FIPS 180-4) of exactly `size` bytes, as 64 lower-case
// hexadecimal digits. An empty input is the digest of the empty message.
MOVAREK_API std::string sha256_hex(const void* data, std::size_t size);
MOVAREK_API std::string sha256_hex(const std::string& bytes);

// The certificate form of a double: a finite value as a floating JSON number
// (negative zero as 0.0), -inf as "-infinity", +inf and NaN as "infinity".
MOVAREK_API nlohmann::json number_json(double value);

// SHA-256 of the compact, key-sorted text of the model's canonical document,
// which is keyed by row and column names: reordering rows or columns keeps
// it, renaming one changes it. Validates the model first and passes its
// error on. A name that is not valid UTF-8 is keyed by its own bytes (each
// byte that begins no UTF-8 sequence written \u00xx, which no valid name
// gives), never by the U+FFFD that documents show for it, so models whose
// names differ only in such bytes have different fingerprints.
MOVAREK_API std::string certificate_fingerprint(const Model& model);

// The certificate document of one solve, indented by two spaces without a
// final newline: the model's certificate fingerprint, dimensions, status,
// configuration, capped tolerances, the candidate keyed by names (a
// primal-dual solution, or the Farkas ray when result.dual_ray is non-empty),
// the writer's own replay of the checks under "verification" (an invalid
// report {"valid": false, "status": "INVALID", "reason"} when the replay
// refuses) and "payload_sha256" over everything else except "timestamp".
// Names that are not valid UTF-8 are keyed with U+FFFD for each invalid
// sequence (as every document writes them), and the checker looks them up
// the same way. Raises the model's validation error; never raises for a
// refused replay.
MOVAREK_API std::string certificate_json(const Model& model, const Result& result,
                                         const Options& options);

// Checks a certificate text from anywhere against the model and always
// answers with a report as text indented by two spaces: the replayed
// verification report when the certificate is intact and its stored claims
// equal the replay, otherwise {"valid": false, "status": "INVALID",
// "reason": why}. Texts over 64 MiB, nesting deeper than 32 levels and
// documents whose parsed form would need far more memory than the size
// limit are refused before any document is built. Bytes that are not valid
// UTF-8 in a reason are written as U+FFFD.
MOVAREK_API std::string verify_certificate_json(const Model& model, const std::string& text);

}  // namespace movarek
