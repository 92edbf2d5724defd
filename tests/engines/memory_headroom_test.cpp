#include "engines/memory_headroom.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(MemoryHeadroom, AnAddressSpaceLimitLeavesWhatItLeaves) {
  // The child may grow by 256 MiB; a few pages go to its bookkeeping, and a
  // few may be unmapped between the limit's reading and the headroom's.
  const std::string outcome = testing::describe_with_memory_limit(256 * kMiB, [] {
    const std::uint64_t room = allocation_headroom();
    const std::uint64_t all = memory_headroom();
    if (room > 257 * kMiB || room < 240 * kMiB) return "address space room " + std::to_string(room);
    if (all > room) return "memory room " + std::to_string(all) + " above " + std::to_string(room);
    return std::string("within the limit");
  });
  EXPECT_EQ(outcome, "within the limit");
}

}  // namespace
}  // namespace movarek
