// The canonical model document behind the certificate fingerprint, written
// straight into its text or into the SHA-256 of its text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "movarek/model.hpp"
#include "verify/json_stream.hpp"

namespace movarek {

// Columns and rows in ascending byte order of their names: the order of
// the members of every name-keyed object of the certificate documents.
struct NameOrder {
  std::vector<std::size_t> columns;      // column indices in name order
  std::vector<std::size_t> rows;         // row indices in name order
  std::vector<std::size_t> column_rank;  // position of each column in `columns`
};

// The members of a name-keyed vector of the certificate. Its keys are the
// names as documents hold them (document_string: invalid UTF-8 replaced by
// U+FFFD), so names that differ only in invalid bytes share one member,
// which holds the value of the last of them.
struct DocumentKeys {
  std::vector<std::size_t> indices;  // per member the index it is written from, in key order
  bool distinct = true;              // one member per name
};

// The members for `names`, given their indices in byte order of the names
// (`by_name`, as in NameOrder). When every name is valid UTF-8 they are
// `by_name` itself, distinct.
DocumentKeys document_keys(const std::vector<std::string>& names,
                           const std::vector<std::size_t>& by_name);

// Expects equal lengths of the name lists and the model's vectors.
NameOrder name_order(const Model& model);

// A double in the certificate form of number_json: a floating number (-0
// as 0.0), "-infinity" for -inf, "infinity" for +inf and NaN.
void write_certificate_number(JsonStream& out, double value);

// {"offset", "quadratic", "rows", "sense", "variables"}, keyed by column and
// row names, describing the stored minimisation form: the text of the
// library's dump of that document, except that a name that is not valid
// UTF-8 is keyed by its own bytes (see certificate_fingerprint). Expects a
// validated model (consistent lengths, unique names) and its name order;
// does no checking of its own.
void write_canonical_model(JsonStream& out, const Model& model, const NameOrder& order);

// The compact text of the canonical model document of a validated model.
std::string canonical_model_text(const Model& model);

// certificate_fingerprint of a model that is already validated, with its
// name order: the text is hashed as it is written, never held whole.
std::string canonical_fingerprint(const Model& model, const NameOrder& order);

}  // namespace movarek
