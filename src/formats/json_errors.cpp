/*
 * Shortens the tokens that JSON parse messages quote, and reads JSON files through that
 * shortening.
 */
#include "formats/json_errors.hpp"

#include <fstream>
#include <stdexcept>

#include "formats/input_file.hpp"
#include "model/excerpt.hpp"

namespace movarek {

std::string shortened_json_message(const std::string& message) {
  // Only the first marker found is handled. The quote is taken to run to the end of the message,
  // minus one closing apostrophe.
  for (const std::string_view marker : {"last read: '", "number overflow parsing '"}) {
    const std::size_t at = message.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t start = at + marker.size();
    std::size_t end = message.size();
    if (end > start && message[end - 1] == '\'') --end;
    const std::string_view quoted = std::string_view(message).substr(start, end - start);
    // A short quote returns the message unchanged, which parse_json_quoting_briefly takes as the
    // signal to rethrow the original error.
    if (quoted.size() <= kExcerptBytes) return message;
    return message.substr(0, start) + excerpt(quoted) + "'";
  }
  return message;
}

nlohmann::json read_json_file(const std::string& path, const std::string& cannot_open) {
  std::ifstream input;
  if (!open_input_file(input, path)) throw std::runtime_error(cannot_open);
  return parse_json_quoting_briefly([&] {
    nlohmann::json value;
    input >> value;
    return value;
  });
}

}  // namespace movarek
