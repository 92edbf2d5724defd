// JSON parse errors of the readers, with the text they quote kept short.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace movarek {

// The message of a JSON parse error with the token it quotes after
// "last read: ", or of a number overflow with the number it quotes after
// "number overflow parsing ", cut to an excerpt; other messages unchanged.
std::string shortened_json_message(const std::string& message);

// Runs parse (a call of the JSON library's parser) and returns its value. A
// parse error or number overflow whose message quotes a long token leaves as
// a std::runtime_error with the shortened message; every other error passes
// unchanged.
template <class Parse>
nlohmann::json parse_json_quoting_briefly(Parse&& parse) {
  try {
    return std::forward<Parse>(parse)();
  } catch (const nlohmann::json::exception& error) {
    const std::string message = shortened_json_message(error.what());
    if (message == error.what()) throw;
    throw std::runtime_error(message);
  }
}

// The first JSON value of the file at path (text after it ignored), with
// the parse errors of parse_json_quoting_briefly. Raises std::runtime_error
// (cannot_open) when the file cannot be opened or is a directory.
nlohmann::json read_json_file(const std::string& path, const std::string& cannot_open);

}  // namespace movarek
