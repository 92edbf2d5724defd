/*
 * Serves blocks under 2 MiB from plain malloc and larger ones 2 MiB aligned with huge-page advice;
 * release_large frees both with free.
 */
#include "model/large_pages.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace movarek {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t whole_pages(std::size_t bytes) {
  // aligned_alloc needs a size that is a multiple of the alignment: 3 MiB becomes 4 MiB.
  return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

}  // namespace

void* allocate_large(std::size_t bytes) {
  if (bytes < kLargePage) {
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  // Keeps the rounding in whole_pages from overflowing.
  if (bytes > static_cast<std::size_t>(-1) - kLargePage) throw std::bad_alloc();
  // Large pages need 2 MiB alignment.
  const std::size_t size = whole_pages(bytes);
  void* memory = std::aligned_alloc(kLargePage, size);
  if (memory == nullptr) throw std::bad_alloc();
  ::madvise(memory, size, MADV_HUGEPAGE);  // only advice
  return memory;
}

void advise_large_pages(void* memory, std::size_t bytes) noexcept {
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  // Rounds the start up and the end down, so only 2 MiB pages wholly inside the range are advised;
  // a range that holds none is skipped.
  const std::uintptr_t first = (start + kLargePage - 1) / kLargePage * kLargePage;
  const std::uintptr_t end = (start + bytes) / kLargePage * kLargePage;
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void release_large(void* memory) noexcept { std::free(memory); }

}  // namespace movarek
