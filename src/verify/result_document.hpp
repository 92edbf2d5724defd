// The result document as a streamed document, for callers that add members
// of their own before writing it.
#pragma once

#include <string>
#include <vector>

#include "movarek/model.hpp"
#include "movarek/result.hpp"
#include "verify/json_stream.hpp"

namespace movarek {

// The members of result_json, the primal, dual and ray vectors, the basis
// indices and the name lists as parts that read `model` and `result` when
// the document is written: both must outlive the returned document.
// `fingerprint` is model.fingerprint(), for a caller that has it already.
StreamedDocument result_document(const Model& model, const Result& result,
                                 const std::string& fingerprint);

// Writes a vector of doubles as an array of numbers (non-finite ones null).
void write_numbers(JsonStream& out, const std::vector<double>& values);

}  // namespace movarek
