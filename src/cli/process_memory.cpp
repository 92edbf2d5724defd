#include "cli/process_memory.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace movarek {

// On virtual machines the first touch of every 4 KiB page is a costly fault;
// with the allocator's defaults the dry run of a 30 MB model spent about half
// its time in faults (12000 of them), with these settings a few hundred.
void tune_process_memory() {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::uintptr_t kHugePage = 2 * kMiB;
  constexpr std::size_t kPad = 256 * kMiB;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(32 * kMiB));
  mallopt(M_TOP_PAD, static_cast<int>(kPad));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kPad));
  void* probe = std::malloc(kMiB);  // makes the heap grow by the pad now
  if (probe == nullptr) return;
  const auto from = (reinterpret_cast<std::uintptr_t>(probe) + kHugePage - 1) & ~(kHugePage - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kHugePage - 1);
  // Only when the block lies in the heap just grown: an allocator that fell
  // back to a mapping of its own leaves nothing here to advise.
  if (to > from && to - from <= 2 * kPad)
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // only advice
  std::free(probe);
}

}  // namespace movarek
