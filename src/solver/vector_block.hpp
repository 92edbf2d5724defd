// One block of storage for the vectors of an iteration engine. The step
// streams a dozen long vectors and gathers at random from two of them; on
// 4 KB pages those gathers miss the TLB often enough to cost more than the
// arithmetic, so a large block is aligned to 2 MB and offered to the system
// for huge pages. Where the system has none the block is ordinary memory;
// the numbers stored never depend on it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace movarek {

// A run of doubles inside a VectorBlock (or nothing: size 0).
struct Slice {
  double* ptr = nullptr;
  std::size_t count = 0;

  double* data() const { return ptr; }
  std::size_t size() const { return count; }
  double* begin() const { return ptr; }
  double* end() const { return ptr + count; }
  std::vector<double> copy() const { return std::vector<double>(begin(), end()); }
  // Copies `values` in; the caller makes sure the lengths agree.
  void assign(const std::vector<double>& values) const {
    std::copy(values.begin(), values.end(), ptr);
  }
  void fill(double value) const { std::fill(begin(), end(), value); }
};

class VectorBlock {
 public:
  VectorBlock() = default;

  // One zero-filled slice per length, in order, each starting on a 64-byte
  // boundary.
  explicit VectorBlock(const std::vector<std::size_t>& lengths) {
    constexpr std::size_t kLine = 64 / sizeof(double);
    constexpr std::size_t kHugePage = std::size_t{1} << 21;
    std::size_t total = 0;
    for (std::size_t length : lengths) total += (length + kLine - 1) / kLine * kLine;
    std::size_t bytes = std::max<std::size_t>(total, 1) * sizeof(double);
    // Worth a huge page from half of one on; below that the rounding would waste
    // more than it saves.
    const bool huge = bytes >= kHugePage / 2;
    const std::size_t alignment = huge ? kHugePage : 64;
    bytes = (bytes + alignment - 1) / alignment * alignment;
    double* memory = static_cast<double*>(std::aligned_alloc(alignment, bytes));
    if (memory == nullptr) throw std::bad_alloc();
    memory_.reset(memory);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (huge) madvise(memory, bytes, MADV_HUGEPAGE);  // only advice: failure changes nothing
#endif
    std::fill(memory, memory + bytes / sizeof(double), 0.0);
    std::size_t offset = 0;
    for (std::size_t length : lengths) {
      slices_.push_back({memory + offset, length});
      offset += (length + kLine - 1) / kLine * kLine;
    }
  }

  Slice operator[](std::size_t k) const { return slices_[k]; }
  std::size_t slice_count() const { return slices_.size(); }

 private:
  struct Free {
    void operator()(double* p) const { std::free(p); }
  };
  std::unique_ptr<double, Free> memory_;
  std::vector<Slice> slices_;
};

}  // namespace movarek
