// Writing a finished text to a file as one step.
#pragma once

#include <string>

namespace movarek {

// Writes text to path as a whole. A regular file (or a missing one) is
// replaced through a new file beside it that takes the place of path only
// after every byte is written and the file is closed, so a failed write
// leaves an existing file exactly as it was; the new file keeps the old
// file's permission bits. A symbolic link is followed and its target
// replaced. An existing target that is not a regular file (a pipe, a device)
// is written in place. Any failure removes the new file and raises
// "Cannot write " + path.
void write_text_file(const std::string& path, const std::string& text);

}  // namespace movarek
