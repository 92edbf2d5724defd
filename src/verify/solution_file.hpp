// The solution file reader for a document already in memory.
#pragma once

#include <string_view>

#include "movarek/model.hpp"
#include "movarek/result.hpp"

namespace movarek {

// read_solution on the text of a solution file instead of its path: the
// first JSON value of the text (anything after it ignored), with the same
// checks, result and errors, and no file opened.
Result read_solution_text(const Model& model, std::string_view text, bool allow_model_change);

}  // namespace movarek
