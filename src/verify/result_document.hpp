// The result document as a streamed document, for callers that add members
// of their own before writing it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "movarek/model.hpp"
#include "movarek/result.hpp"
#include "verify/json_stream.hpp"

namespace movarek {

// The members of result_json, the primal, dual and ray vectors, the basis
// indices and the name lists as parts that read `model` and `result` when
// the document is written: both must outlive the returned document.
// `fingerprint` gives model.fingerprint() when the walk reaches the member
// that holds it (a caller may have it computed beside the walk).
// `numbers`, when given, formats the primal, dual and ray vectors (and keeps
// their texts for other documents); it must outlive the returned document.
StreamedDocument result_document(const Model& model, const Result& result,
                                 std::function<std::string()> fingerprint,
                                 NumberTextCache* numbers = nullptr);

// Writes a vector of doubles as an array of numbers (non-finite ones null).
void write_numbers(JsonStream& out, const std::vector<double>& values);

}  // namespace movarek
