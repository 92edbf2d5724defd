#include "model/large_pages.hpp"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(LargePages, EveryByteIsUsableAndAligned) {
  // Plain below 2 MiB, aligned to 2 MiB from there on: the sizes on both
  // sides of the edge and some not a multiple of a page.
  for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, 2 * kMiB - 1, 2 * kMiB,
                                  2 * kMiB + 1, 5 * kMiB + 3}) {
    auto* memory = static_cast<unsigned char*>(allocate_large(bytes));
    ASSERT_NE(memory, nullptr) << bytes;
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    EXPECT_EQ(address % alignof(std::max_align_t), 0u) << bytes;
    if (bytes >= 2 * kMiB) {
      EXPECT_EQ(address % (2 * kMiB), 0u) << bytes;
    }
    std::memset(memory, 0xa5, bytes);
    if (bytes > 0) {
      EXPECT_EQ(memory[0], 0xa5) << bytes;
      EXPECT_EQ(memory[bytes - 1], 0xa5) << bytes;
    }
    release_large(memory);
  }
  release_large(nullptr);
}

TEST(LargePages, VectorKeepsItsValuesAcrossGrowth) {
  std::vector<std::int64_t, LargePageAllocator<std::int64_t>> values;
  for (std::int64_t k = 0; k < 1000000; ++k) values.push_back(3 * k);  // past 2 MiB twice
  for (std::int64_t k = 0; k < 1000000; k += 9973) EXPECT_EQ(values[k], 3 * k);
  EXPECT_EQ(values.back(), 2999997);
}

TEST(LargePages, ReserveAndResizeKeepTheVector) {
  std::vector<double> values = {1.5, -2.0};
  reserve_large(values, 3 * kMiB);  // a block with whole 2 MiB pages inside
  EXPECT_GE(values.capacity(), 3 * kMiB);
  EXPECT_EQ(values, (std::vector<double>{1.5, -2.0}));
  resize_large(values, 3 * kMiB + 1, 7.0);  // grows at least twofold
  EXPECT_GE(values.capacity(), 6 * kMiB);
  ASSERT_EQ(values.size(), 3 * kMiB + 1);
  EXPECT_EQ(values[1], -2.0);
  EXPECT_EQ(values[2], 7.0);
  EXPECT_EQ(values.back(), 7.0);
  resize_large(values, 1, 0.0);  // shrinking keeps the front
  EXPECT_EQ(values, (std::vector<double>{1.5}));
}

TEST(LargePages, RefusalIsBadAlloc) {
  EXPECT_THROW(allocate_large(static_cast<std::size_t>(-1) - 100), std::bad_alloc);
#ifndef PELMORIX_SANITIZED
  // A sanitizer's allocator ends the process on a refused block instead.
  const std::string outcome = testing::run_with_memory_limit(64 * kMiB, [] {
    void* memory = allocate_large(256 * kMiB);
    release_large(memory);
  });
  EXPECT_EQ(outcome, "std::bad_alloc");
#endif
}

}  // namespace
}  // namespace movarek
