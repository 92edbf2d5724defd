// The one way any file of the system reaches the disk: model files, result
// and solution documents, certificates and every checkpoint kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace movarek {

// What a caller raises when its file cannot be written: `cannot_open` when
// the target or its temporary file cannot be created or opened (a directory,
// a missing folder, a folder that refuses new files, a pipe without reader),
// `write_failed` when writing, syncing or renaming fails (a full disk, a
// device that refuses bytes). An empty `write_failed` means `cannot_open`.
struct WriteMessages {
  std::string cannot_open;
  std::string write_failed;
};

// Writes text to path as a whole; raises std::runtime_error with one of the
// caller's messages on any failure.
//
// - A regular file (or a missing one) is replaced atomically: the text goes
//   to a uniquely named new file beside the target (never a fixed name, so
//   two runs sharing a path do not collide), which is written completely,
//   synced to disk and renamed over the target; the folder is synced after.
//   The new file keeps an existing file's permission bits. On any failure the
//   new file is removed and the target is exactly as it was.
// - A symbolic link is followed: the file it points to is replaced, or
//   created when it does not exist (a dangling link), and the link stays a
//   link. A chain of links that does not end is refused.
// - An existing target that is not a regular file (/dev/null, a named pipe
//   with a reader) is written in place and never replaced. A pipe without a
//   reader is refused instead of waiting forever.
// - A directory is refused.
void write_file(const std::string& path, std::string_view text, const WriteMessages& messages);

// One file among several written together.
struct FileOutput {
  std::string path;
  std::string_view text;
  WriteMessages messages;
};

// Writes several files as one step, each under the contract of write_file.
// Every regular target's new text is first written and synced beside it;
// only when all of them are ready are devices and pipes written and then
// the regular targets replaced. A failure up to then leaves every target as
// it was and no temporary file; what may remain changed after a failure is
// a device or pipe written before another one failed, or, should a rename
// itself fail, the targets replaced before it.
void write_files(const std::vector<FileOutput>& outputs);

// write_file with "Cannot write " + path for every failure.
void write_text_file(const std::string& path, std::string_view text);

}  // namespace movarek
