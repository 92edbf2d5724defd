/*
 * Writes JSON with invalid UTF-8 replaced by U+FFFD, and predicts, by a dump-and-parse round trip,
 * the string such a document holds.
 */
#include "verify/document_text.hpp"

#include <algorithm>

namespace movarek {

std::string document_dump(const nlohmann::json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool ascii_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

std::string document_string(const std::string& text) {
  if (ascii_text(text)) return text;
  // Non-ASCII text is dumped and parsed back, so the result matches what a document reader sees.
  return nlohmann::json::parse(document_dump(nlohmann::json(text))).get<std::string>();
}

}  // namespace movarek
