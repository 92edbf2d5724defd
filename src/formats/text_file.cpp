/*
 * Writes a whole text to a path, normally through a uniquely named temporary file beside the
 * target that is renamed over it only after every byte is written and the file is closed. Symbolic
 * links are resolved first so the link's target is replaced. An existing non-regular file is
 * opened and written directly instead.
 */
#include "formats/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace movarek {

namespace {

[[noreturn]] void cannot_write(const std::string& path) {
  throw std::runtime_error("Cannot write " + path);
}

// Writes every byte of text to fd, resuming after interrupted or short writes.
bool write_all(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// The file to replace: path itself, or the file a symbolic link points to.
std::string resolve_target(const std::string& path) {
  std::error_code error;
  // Any error, including a missing path, counts as not a link, so the path is used as given.
  if (!std::filesystem::is_symlink(path, error)) return path;
  const auto resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path : resolved.string();
}

void write_in_place(const std::string& target, const std::string& text, const std::string& path) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) cannot_write(path);
  const bool written = write_all(fd, text);
  if (::close(fd) != 0 || !written) cannot_write(path);
}

}  // namespace

void write_text_file(const std::string& path, const std::string& text) {
  const std::string target = resolve_target(path);
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) cannot_write(path);
  if (exists && !S_ISREG(existing.st_mode)) return write_in_place(target, text, path);

  // The process id and a counter shared by all calls keep temporary names distinct. O_EXCL with up
  // to 100 tries skips names already present, while any other open error stops at once.
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) cannot_write(path);

  bool ok = write_all(fd, text);
  // The new file is created with mode 0666 under the umask, so an existing file's permission bits
  // are copied onto it before the rename.
  if (ok && exists) ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
  // close runs even after a failed write so the descriptor is released, and a close failure also
  // blocks the rename.
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    cannot_write(path);
  }
}

}  // namespace movarek
