// Opening a file the system reads: models, solution documents, checkpoints.
#pragma once

#include <fstream>
#include <string>

namespace movarek {

// Opens path for reading in binary mode. Returns false when it cannot be
// opened or names a directory (which would open as a stream that fails
// only on its first read, and so be reported as a parse error).
bool open_input_file(std::ifstream& input, const std::string& path);

}  // namespace movarek
