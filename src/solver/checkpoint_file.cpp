/*
 * Uses the write-then-rename scheme declared in the header; each failing stream step raises the
 * message its caller supplied, before the rename is reached.
 */
#include "solver/checkpoint_file.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace movarek {

void write_checkpoint_file(const std::string& path, const std::string& text,
                           const char* open_failure, const char* write_failure) {
  const std::string temporary = path + ".tmp";
  // trunc discards any temporary file left by an earlier failed write.
  std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
  if (!output.good()) throw std::runtime_error(open_failure);
  output.write(text.data(), static_cast<std::streamsize>(text.size()));
  output.flush();
  if (!output.good()) throw std::runtime_error(write_failure);
  // A close that fails may have lost buffered bytes: the target stays.
  output.close();
  if (output.fail()) throw std::runtime_error(write_failure);
  std::filesystem::rename(temporary, path);
}

}  // namespace movarek
