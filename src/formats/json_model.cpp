#include <istream>
#include <stdexcept>

#include "movarek/formats.hpp"

namespace movarek {

// The JSON model format is not read or written yet; read_model and
// write_model reach these for .json files.
nlohmann::json model_json(const Model&) {
  throw std::runtime_error("JSON model files are not available yet");
}

Model model_from_json(std::istream&) {
  throw std::runtime_error("JSON model files are not available yet");
}

}  // namespace movarek
