// How documents and certificates hold strings that are not valid UTF-8 (a
// model's names come from files as bytes): the JSON library's replacement
// handler writes each invalid sequence as U+FFFD, so such a name never costs
// a solve its documents. Writers and readers of these documents use the same
// rule, so what a reader compares with the model is what was written.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace movarek {

// value.dump(indent) with invalid UTF-8 replaced by U+FFFD.
std::string document_dump(const nlohmann::json& value, int indent = -1);

// True when text holds only ASCII bytes, which a document holds unchanged.
bool ascii_text(std::string_view text);

// The string that a document written by document_dump holds for text: text
// itself when it is valid UTF-8, otherwise text with its invalid sequences
// replaced by U+FFFD.
std::string document_string(const std::string& text);

}  // namespace movarek
