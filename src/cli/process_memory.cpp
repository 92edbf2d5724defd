#include "cli/process_memory.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "model/large_pages.hpp"

namespace movarek {

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Reserving address space ahead is free only when nothing counts it: no
// limit on the address space or the data segment, and no strict accounting
// of committed memory (which would refuse a large step that a small one
// would have passed).
bool address_space_is_cheap() {
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
  }
  std::ifstream mode("/proc/sys/vm/overcommit_memory");
  int accounting = 0;
  return (mode >> accounting) && accounting != 2;
}

}  // namespace

// On virtual machines the first touch of every 4 KiB page is a costly fault;
// with the allocator's defaults the dry run of a 30 MB model spent about half
// its time in faults (12000 of them), with these settings a few hundred.
void tune_process_memory() {
  if (!address_space_is_cheap()) return;
  constexpr std::size_t kPad = 256 * kMiB;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(32 * kMiB));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kPad));
  mallopt(M_TOP_PAD, static_cast<int>(kPad));
  void* probe = std::malloc(kMiB);  // makes the heap grow by the pad now
  // Later growth goes in smaller steps.
  mallopt(M_TOP_PAD, static_cast<int>(64 * kMiB));
  if (probe == nullptr) return;
  const auto from = reinterpret_cast<std::uintptr_t>(probe);
  const auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  // Only when the block lies in the heap just grown: an allocator that fell
  // back to a mapping of its own leaves nothing here to advise.
  if (to > from && to - from <= 2 * kPad) advise_large_pages(probe, to - from);
  std::free(probe);
}

}  // namespace movarek
