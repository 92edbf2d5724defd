// The one way checkpoints reach the disk: a temporary file beside the target,
// renamed over it only after the whole text is written, flushed and closed.
#pragma once

#include <string>

namespace movarek {

// Writes text to path + ".tmp" and renames that file over path. Raises
// std::runtime_error(open_failure) when the temporary file cannot be opened,
// std::runtime_error(write_failure) when writing, flushing or closing it
// fails, and the std::filesystem error of a failed rename. On every failure
// the file at path is left exactly as it was; the temporary file may stay.
void write_checkpoint_file(const std::string& path, const std::string& text,
                           const char* open_failure, const char* write_failure);

}  // namespace movarek
