// Memory for large arrays in 2 MiB pages where the system offers them: an
// array of many megabytes filled once costs a handful of page faults instead
// of one per 4 KiB page. Only the whole 2 MiB pages of the array's own block
// are advised, and only advised; no setting of the heap or of the process
// changes. (A block the heap keeps after it is freed keeps the advice: the
// system may back that range with large pages again when it is reused.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace movarek {

// `bytes` of uninitialised memory from the heap, aligned for any type; from
// 2 MiB on aligned to 2 MiB and advised for large pages. Throws
// std::bad_alloc when the system refuses.
void* allocate_large(std::size_t bytes);

// Gives back what allocate_large returned (nullptr: nothing).
void release_large(void* memory) noexcept;

// Advises the whole 2 MiB pages within [memory, memory + bytes) for large
// pages; only advice, for memory not yet touched.
void advise_large_pages(void* memory, std::size_t bytes) noexcept;

// v.reserve(count), the new block advised for large pages before anything
// touches it: for a vector about to be filled with many megabytes.
template <typename T, typename Allocator>
void reserve_large(std::vector<T, Allocator>& v, std::size_t count) {
  if (count <= v.capacity()) return;
  v.reserve(count);
  advise_large_pages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

// v.resize(count, value), a new block (at least twice the old one) reserved
// as reserve_large does.
template <typename T, typename Allocator>
void resize_large(std::vector<T, Allocator>& v, std::size_t count, const T& value) {
  if (count > v.capacity()) reserve_large(v, std::max(count, 2 * v.capacity()));
  v.resize(count, value);
}

// A standard allocator over allocate_large, for containers that may grow
// large.
template <typename T>
struct LargePageAllocator {
  using value_type = T;
  LargePageAllocator() = default;
  template <typename U>
  LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_large(count * sizeof(T)));
  }
  void deallocate(T* memory, std::size_t) noexcept { release_large(memory); }
  template <typename U>
  bool operator==(const LargePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace movarek
