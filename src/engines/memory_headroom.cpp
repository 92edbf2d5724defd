#include "engines/memory_headroom.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace movarek {

namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// The start of the file at `path` (at most capacity - 1 bytes), terminated;
// empty when it cannot be read.
std::string_view read_head(const char* path, char* buffer, std::size_t capacity) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t size = 0;
  while (size + 1 < capacity) {
    const ssize_t got = ::read(fd, buffer + size, capacity - 1 - size);
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  buffer[size] = '\0';
  return {buffer, size};
}

// The decimal number at the start of `text` (after blanks); kUnlimited when
// there is none (also for the word "max" of cgroup v2).
std::uint64_t leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == text.size() || text[i] < '0' || text[i] > '9') return kUnlimited;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    if (value > (kUnlimited - digit) / 10) return kUnlimited;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t file_number(const char* path) {
  char buffer[64];
  return leading_number(read_head(path, buffer, sizeof buffer));
}

// The field of /proc/self/statm at `index` (0: address space, 5: data and
// stack), in bytes.
std::uint64_t statm_bytes(int index) {
  char buffer[128];
  std::string_view fields = read_head("/proc/self/statm", buffer, sizeof buffer);
  for (int i = 0; i < index; ++i) {
    const std::size_t blank = fields.find(' ');
    if (blank == std::string_view::npos) return kUnlimited;
    fields.remove_prefix(blank + 1);
  }
  const std::uint64_t pages = leading_number(fields);
  if (pages == kUnlimited) return kUnlimited;
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Room under the limit `resource` for the use given by statm field `index`.
std::uint64_t limit_room(int resource, int index) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  const std::uint64_t used = statm_bytes(index);
  if (used == kUnlimited) return kUnlimited;
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

// The value of `key` in /proc/meminfo text, in bytes.
std::uint64_t meminfo_bytes(std::string_view info, std::string_view key) {
  const std::size_t at = info.find(key);
  if (at == std::string_view::npos) return kUnlimited;
  const std::uint64_t kib = leading_number(info.substr(at + key.size()));
  return kib == kUnlimited ? kUnlimited : kib * 1024;
}

// Commit room when the system refuses to overcommit (mode 2), where an
// allocation beyond CommitLimit fails. The mode is read once per process.
std::uint64_t commit_room() {
  static const bool strict = file_number("/proc/sys/vm/overcommit_memory") == 2;
  if (!strict) return kUnlimited;
  char buffer[4096];
  const std::string_view info = read_head("/proc/meminfo", buffer, sizeof buffer);
  const std::uint64_t limit = meminfo_bytes(info, "CommitLimit:");
  const std::uint64_t committed = meminfo_bytes(info, "Committed_AS:");
  if (limit == kUnlimited || committed == kUnlimited) return kUnlimited;
  return limit > committed ? limit - committed : 0;
}

std::uint64_t available_memory() {
  char buffer[4096];
  return meminfo_bytes(read_head("/proc/meminfo", buffer, sizeof buffer), "MemAvailable:");
}

// Limit less usage of the control group of this process: the "0::<path>"
// line of /proc/self/cgroup (v2: memory.max, memory.current) or its
// "<n>:memory:<path>" line (v1: memory.limit_in_bytes, memory.usage_in_bytes).
std::uint64_t control_group_room() {
  char lines[2048];
  const std::string_view groups = read_head("/proc/self/cgroup", lines, sizeof lines);
  struct Layout {
    std::string_view tag;
    const char* root;
    const char* limit;
    const char* usage;
  };
  constexpr Layout kLayouts[] = {
      {"0::", "/sys/fs/cgroup", "/memory.max", "/memory.current"},
      {":memory:", "/sys/fs/cgroup/memory", "/memory.limit_in_bytes", "/memory.usage_in_bytes"},
  };
  std::uint64_t room = kUnlimited;
  for (const Layout& layout : kLayouts) {
    std::size_t at = groups.find(layout.tag);
    // The v2 line starts a line of its own.
    if (layout.tag[0] == '0')
      while (at != std::string_view::npos && at != 0 && groups[at - 1] != '\n')
        at = groups.find(layout.tag, at + 1);
    if (at == std::string_view::npos) continue;
    const std::size_t begin = at + layout.tag.size();
    const std::size_t end = std::min(groups.find('\n', begin), groups.size());
    const std::string_view path = groups.substr(begin, end - begin);
    char file[512];
    const std::size_t root = std::strlen(layout.root);
    if (root + path.size() + 32 > sizeof file) continue;
    std::memcpy(file, layout.root, root);
    std::memcpy(file + root, path.data(), path.size());
    const std::size_t stem = root + (path == "/" ? 0 : path.size());
    std::strcpy(file + stem, layout.limit);
    const std::uint64_t limit = file_number(file);
    if (limit == kUnlimited) continue;
    std::strcpy(file + stem, layout.usage);
    const std::uint64_t usage = file_number(file);
    if (usage == kUnlimited) continue;
    room = std::min(room, limit > usage ? limit - usage : 0);
  }
  return room;
}

}  // namespace

std::uint64_t allocation_headroom() {
  return std::min({limit_room(RLIMIT_AS, 0), limit_room(RLIMIT_DATA, 5), commit_room()});
}

std::uint64_t memory_headroom() {
  return std::min({allocation_headroom(), available_memory(), control_group_room()});
}

}  // namespace movarek
