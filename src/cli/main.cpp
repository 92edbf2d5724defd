#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "cli/frame.hpp"
#include "cli/interrupt.hpp"

namespace {

// How this process obtains memory; nothing it computes or prints depends on
// it. Reading a large model fills a few arrays of tens of megabytes, and on
// virtual machines the first touch of every 4 KiB page is a costly fault: with
// the allocator's defaults the dry run of a 30 MB model spends about half its
// time in faults. So:
// - blocks up to 32 MiB come from the heap instead of a mapping of their own,
//   so what one growth step of an array frees is reused by the next rather
//   than unmapped and faulted in afresh;
// - the heap grows 64 MiB at a time and gives memory back only when 128 MiB
//   lie free at its top;
// - the first 64 MiB of heap growth are advised for huge pages, which the
//   kernel then faults in 2 MiB at a time.
// Where the system refuses any step, the defaults stay.
void tune_memory() {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::uintptr_t kHugePage = 2 * kMiB;
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(32 * kMiB));
  mallopt(M_TOP_PAD, static_cast<int>(256 * kMiB));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(512 * kMiB));
  void* probe = std::malloc(kMiB);  // makes the heap grow by the pad now
  if (probe == nullptr) return;
  const auto from = (reinterpret_cast<std::uintptr_t>(probe) + kHugePage - 1) & ~(kHugePage - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kHugePage - 1);
  // Only when the block lies in the heap just grown: an allocator that fell
  // back to a mapping leaves nothing here to advise.
  if (to > from && to - from <= 512 * kMiB)
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // only advice
  std::free(probe);
}

}  // namespace

int main(int argc, char** argv) {
  tune_memory();
  movarek::install_interrupt_handler();
  return movarek::run_cli(argc, argv, std::cout, std::cerr);
}
