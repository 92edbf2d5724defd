#include "formats/file_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <exception>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace movarek {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

const std::string& write_message(const WriteMessages& messages) {
  return messages.write_failed.empty() ? messages.cannot_open : messages.write_failed;
}

// Writes every byte of text to fd, resuming after interrupted or short writes.
bool write_all(int fd, std::string_view text) {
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

int close_keeping_errno(int fd) {
  const int saved = errno;
  const int status = ::close(fd);
  errno = saved;
  return status;
}

// The file to write: path itself, or the path at the end of its chain of
// symbolic links, which need not exist (a dangling link is written through:
// its target is created, the link stays). A relative link is read from the
// folder that holds it, as the system reads it. Raises when a link cannot be
// read or the chain does not end (a loop).
std::string resolve_target(const std::string& path, const WriteMessages& messages) {
  std::string target = path;
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
    if (hops == 40) fail(messages.cannot_open);  // the system's own limit on a chain
    std::error_code error;
    const fs::path next = fs::read_symlink(target, error);
    if (error) fail(messages.cannot_open);
    target = next.is_absolute() ? next.string() : (fs::path(target).parent_path() / next).string();
  }
}

// A device or pipe keeps its identity: the bytes go into it. A pipe nobody
// reads from is refused at once (O_NONBLOCK) instead of blocking forever;
// the writes themselves block as usual.
void write_in_place(const std::string& target, std::string_view text,
                    const WriteMessages& messages) {
  int fd;
  do fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(messages.cannot_open);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    fail(messages.cannot_open);
  }
  const bool written = write_all(fd, text);
  if (::close(fd) != 0 || !written) fail(write_message(messages));
}

// A name no other writer uses: process id, a per-process counter and a
// random tag chosen once per process (two hosts sharing a folder may reuse
// a process id).
std::string temporary_name(const std::string& target) {
  static std::atomic<unsigned long> counter{0};
  static const unsigned long tag = [] {
    std::random_device device;
    return (static_cast<unsigned long>(device()) << 16) ^ device();
  }();
  char suffix[80];
  std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%lu.%lx", static_cast<long>(::getpid()),
                counter.fetch_add(1), tag);
  std::string name = target;
  name.append(suffix);
  return name;
}

void sync_folder(const std::string& target) {
  const fs::path parent = fs::path(target).parent_path();
  const fs::path folder = parent.empty() ? fs::path(".") : parent;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename has happened; a folder that cannot be synced (some file
  // systems refuse) does not undo it.
  (void)::fsync(fd);
  ::close(fd);
}

// One output on its way: a regular target's text already sits, complete and
// synced, in a temporary file beside it; a device or pipe is written only
// when the outputs are put in place.
struct Staged {
  std::string target;
  std::string temporary;  // empty for a target written in place
  std::string_view text;
  const WriteMessages* messages = nullptr;
};

// Writes the text beside the target, or notes that the target is written in
// place. Raises the caller's messages; leaves nothing behind when it does.
Staged stage(const std::string& path, std::string_view text, const WriteMessages& messages) {
  Staged staged{resolve_target(path, messages), "", text, &messages};
  struct stat existing {};
  const bool exists = ::stat(staged.target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) fail(messages.cannot_open);
  if (exists && !S_ISREG(existing.st_mode)) return staged;

  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    staged.temporary = temporary_name(staged.target);
    fd = ::open(staged.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd < 0) fail(messages.cannot_open);

  bool ok = write_all(fd, text);
  if (ok && exists) ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
  if (ok) {
    int status;
    do status = ::fsync(fd);
    while (status != 0 && errno == EINTR);
    ok = status == 0;
  }
  ok = close_keeping_errno(fd) == 0 && ok;
  if (!ok) {
    ::unlink(staged.temporary.c_str());
    fail(write_message(messages));
  }
  return staged;
}

// Removes the temporary files of the outputs not put in place yet.
void discard(const std::vector<Staged>& staged, std::size_t from) {
  for (std::size_t k = from; k < staged.size(); ++k)
    if (!staged[k].temporary.empty()) ::unlink(staged[k].temporary.c_str());
}

// Stages every output, each on its own thread (the writes and syncs of
// different files overlap); every thread has ended when this returns or
// raises. When any output fails, the others' temporary files are removed
// and the failure of the first failing output, in the callers' order, is
// raised.
std::vector<Staged> stage_all(const std::vector<FileOutput>& outputs) {
  std::vector<Staged> staged(outputs.size());
  std::vector<std::exception_ptr> failures(outputs.size());
  const auto stage_one = [&](std::size_t k) {
    try {
      staged[k] = stage(outputs[k].path, outputs[k].text, outputs[k].messages);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(outputs.size());
    try {
      for (std::size_t k = 1; k < outputs.size(); ++k) threads.emplace_back(stage_one, k);
    } catch (...) {
      // No thread to spare: the remaining outputs are staged here.
      for (std::size_t k = threads.size() + 1; k < outputs.size(); ++k) stage_one(k);
    }
    if (!outputs.empty()) stage_one(0);
  }  // joins the threads
  // A failed output holds no temporary file: only the others' are removed.
  for (const std::exception_ptr& failure : failures)
    if (failure) {
      discard(staged, 0);
      std::rethrow_exception(failure);
    }
  return staged;
}

}  // namespace

void write_files(const std::vector<FileOutput>& outputs) {
  const std::vector<Staged> staged = stage_all(outputs);
  // Devices and pipes first: they are the writes that may still fail, and
  // none of the regular targets has been replaced yet when one does.
  for (std::size_t k = 0; k < staged.size(); ++k) {
    if (!staged[k].temporary.empty()) continue;
    try {
      write_in_place(staged[k].target, staged[k].text, *staged[k].messages);
    } catch (...) {
      discard(staged, 0);
      throw;
    }
  }
  for (std::size_t k = 0; k < staged.size(); ++k) {
    const Staged& s = staged[k];
    if (s.temporary.empty()) continue;
    if (std::rename(s.temporary.c_str(), s.target.c_str()) != 0) {
      discard(staged, k);
      fail(write_message(*s.messages));
    }
    sync_folder(s.target);
  }
}

void write_file(const std::string& path, std::string_view text, const WriteMessages& messages) {
  write_files({{path, text, messages}});
}

void write_text_file(const std::string& path, std::string_view text) {
  write_file(path, text, {"Cannot write " + path, ""});
}

}  // namespace movarek
