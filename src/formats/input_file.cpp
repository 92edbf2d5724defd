/*
 * Opens input files, refusing directories up front.
 */
#include "formats/input_file.hpp"

#include <filesystem>

namespace movarek {

bool open_input_file(std::ifstream& input, const std::string& path) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return false;
  input.open(path, std::ios::binary);
  return static_cast<bool>(input);
}

}  // namespace movarek
