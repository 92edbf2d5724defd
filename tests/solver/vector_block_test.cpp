/*
 * Tests VectorBlock, which hands out zero-filled slices of doubles with the given lengths, each
 * slice starting on a 64-byte boundary.
 */
#include "solver/vector_block.hpp"

#include <cstdint>
#include <vector>

#include "support/test_support.hpp"

namespace movarek {
namespace {

TEST(VectorBlock, SlicesAreZeroAlignedAndApart) {
  for (const std::vector<std::size_t>& lengths :
       {std::vector<std::size_t>{3, 0, 17, 1}, std::vector<std::size_t>{200000, 5, 70001}}) {
    const VectorBlock block(lengths);
    ASSERT_EQ(block.slice_count(), lengths.size());
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      const Slice s = block[k];
      EXPECT_EQ(s.size(), lengths[k]);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.data()) % 64, 0u) << k;
      for (double v : s) EXPECT_EQ(v, 0.0);
      // Each slice is filled with k + 1, so a write past a slice's end would show up when its
      // neighbour is checked.
      s.fill(static_cast<double>(k + 1));  // a slice never runs into the next one
    }
    for (std::size_t k = 0; k < lengths.size(); ++k)
      EXPECT_EQ(block[k].copy(), std::vector<double>(lengths[k], static_cast<double>(k + 1)));
  }
}

TEST(VectorBlock, AssignCopiesIn) {
  const VectorBlock block({4});
  block[0].assign({1.0, -0.0, 2.5, 3.0});
  EXPECT_EQ(block[0].copy(), (std::vector<double>{1.0, -0.0, 2.5, 3.0}));
}

}  // namespace
}  // namespace movarek
