// Pieces of the certificate document shared by its writer and its checker.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"
#include "verify/canonical_model.hpp"
#include "verify/json_stream.hpp"

namespace movarek {

// The name order of a validated model and its certificate fingerprint, the
// digest of its canonical text, which is being taken on a thread of its
// own. The model must outlive the digest; the last copy of `fingerprint`
// waits for the thread.
struct CertificateDigest {
  std::shared_ptr<const NameOrder> order;
  std::shared_future<std::string> fingerprint;
};
CertificateDigest start_certificate_digest(const Model& model);

// certificate_json as a streamed document: the name-keyed vectors are parts
// that read `result` when the document is written, so `result` must outlive
// it (the model is not read again). Raises the model's validation error.
// `validated`: the caller has validated this very model (solve() does), so
// it is not validated again. `started`: the digest of this very model,
// started earlier by the caller so that it runs beside the caller's work.
// `numbers`: formats the candidate vectors, or has formatted them for
// another document already; it must outlive the returned document.
StreamedDocument certificate_document(const Model& model, const Result& result,
                                      const Options& options, bool validated = false,
                                      const CertificateDigest* started = nullptr,
                                      NumberTextCache* numbers = nullptr);

// certificate_json followed by `end`, for a caller that has validated the
// model.
std::string validated_certificate_json(const Model& model, const Result& result,
                                       const Options& options, std::string_view end = {},
                                       const CertificateDigest* started = nullptr,
                                       NumberTextCache* numbers = nullptr);

// {names[i]: values[i]} when both have the same nonzero length, otherwise {}.
// Finite values are floating numbers (-0 kept); others are null, as the
// text shows them.
nlohmann::json named_vector_json(const std::vector<double>& values,
                                 const std::vector<std::string>& names);

// SHA-256 of the compact, key-sorted text of the document without its
// "payload_sha256" and "timestamp" members. A document that is not an
// object raises the JSON library's type error 307.
std::string payload_digest(nlohmann::json document);

// The 40 lower-case hexadecimal digits of the commit the library was built from.
const char* build_commit();

}  // namespace movarek
