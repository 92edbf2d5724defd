// The result document and the solution file read back for warm starts.
#pragma once

#include <string>

#include "movarek/export.hpp"
#include "movarek/model.hpp"
#include "movarek/result.hpp"

namespace movarek {

// The result document of one solve: JSON indented by two spaces, keys in
// byte order, no final newline. Non-finite numbers are written null;
// "objective" is null unless result.accuracy.finite, and "objective" and
// "mip"."best_bound" are written in the model's own sense (stored value
// times sense). "basis", "certificate" and "mip" appear only when the result
// has a basis, the result has a dual ray, or the model has integer columns.
// Vector lengths are not compared with the model. Bytes of a string that
// are not valid UTF-8 (a name read from a file) are written as U+FFFD.
MOVAREK_API std::string result_json(const Model& model, const Result& result);

// Writes result_json plus one newline to path. The text is built before the
// file is opened, and the file is replaced as a whole by the safe file
// writer, so a failure leaves an existing file untouched. Raises "Cannot
// write solution" when path cannot be created or opened (a directory among
// them), and "Cannot write " + path when writing, syncing or renaming fails.
MOVAREK_API void write_solution(const Model& model, const Result& result,
                                const std::string& path);

// Reads a solution file into a default Result that receives status, primal,
// dual, basis, basis fingerprint, the objective (times sense, into
// accuracy.objective; +inf when absent or not a number) and the dual ray.
// The file must carry model.fingerprint(); with allow_model_change a file of
// another fingerprint is accepted when its variable and row names equal the
// model's, order included. Text after the first JSON value is ignored.
// Raises (each a std::runtime_error unless the JSON library raises first):
//  - "Cannot open solution: " + path for a file that cannot be opened or a
//    directory;
//  - the JSON library's parse error for an empty or malformed file,
//    and its type or key errors for missing or mistyped members (a vector
//    element that is not a number included);
//  - "Solution/model fingerprint mismatch; parametric solves require
//    --allow-model-change";
//  - "Warm-start row/variable names or ordering mismatch";
//  - "Invalid basis index: " + the element, for a basis index that is not an
//    integral number within the signed 64-bit range;
//  - "Claimed optimal objective must be finite and numeric" when the status is
//    "OPTIMAL" and "objective" is present but not a number;
//  - "Unsupported certificate kind" for a "certificate" whose "kind" is not
//    "BOX_ROW_FARKAS".
MOVAREK_API Result read_solution(const Model& model, const std::string& path,
                                 bool allow_model_change);

}  // namespace movarek
