// Standard output of the commands: documents indented by two spaces, each
// followed by a newline, and plain texts.
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace movarek {

// Writes the text and flushes. Raises "Cannot write standard output" when
// the stream has failed (a closed or full output among them).
void print_text(std::ostream& out, const std::string& text);

// Prints the document indented by two spaces, keys sorted, non-ASCII text
// as UTF-8, and a newline. A string that is not valid UTF-8 raises the JSON
// library's type error before anything is written.
void print_document(std::ostream& out, const nlohmann::json& document);

}  // namespace movarek
