/*
 * Checks that BoundTable gives back every lower/upper pair bit for bit. Distinct pairs go into a
 * table of fixed size, and the pairs that do not fit go to an escape list. Cursors read the pairs
 * one at a time or as two-lane Lanes2 values; Cursor<false> is the form used when nothing has
 * escaped.
 */
#include "solver/bound_table.hpp"

#include <cstring>
#include <limits>
#include <vector>

#include "support/test_support.hpp"

namespace movarek {
namespace {

// Compares bytes so that 0.0 and -0.0 count as different, which == would not do.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(BoundTable, EveryBoundComesBackExactly) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> lower, upper;
  // Repeated pairs, signed zeros, infinities, and 300 distinct pairs that
  // overflow the table into the escape list.
  for (int k = 0; k < 700; ++k) {
    // Residues 0 to 3 repeat four pairs, and residues 4 to 6 give a new 0.125k pair for each k:
    // 300 distinct pairs in all.
    switch (k % 7) {
      case 0: lower.push_back(0.0); upper.push_back(inf); break;
      case 1: lower.push_back(-0.0); upper.push_back(inf); break;
      case 2: lower.push_back(-inf); upper.push_back(inf); break;
      case 3: lower.push_back(-inf); upper.push_back(0.0); break;
      default: lower.push_back(0.125 * k); upper.push_back(0.125 * k + 1.0 / 3.0); break;
    }
  }
  const BoundTable table(lower, upper);
  EXPECT_EQ(table.size(), lower.size());
  EXPECT_EQ(table.escaped_count(), 300u - 251u);  // 4 repeated pairs and 251 new ones fit

  BoundTable::Cursor<true> single(table);
  for (std::size_t k = 0; k < lower.size(); ++k) {
    double l = 0.0, u = 0.0;
    single.bounds(k, l, u);
    ASSERT_TRUE(same_bits(l, lower[k]) && same_bits(u, upper[k])) << k;
  }
  // Two at a time, with a single last entry, as the engine's passes read them.
  BoundTable::Cursor<true> pairs(table);
  std::size_t k = 0;
  // Even k up to 696 read k and k+1 in one call, which leaves k = 698 for the single read below.
  for (; k + 2 <= 699; k += 2) {
    Lanes2 l, u;
    pairs.bounds(k, l, u);
    ASSERT_TRUE(same_bits(lane_lo(l), lower[k]) && same_bits(lane_hi(l), lower[k + 1])) << k;
    ASSERT_TRUE(same_bits(lane_lo(u), upper[k]) && same_bits(lane_hi(u), upper[k + 1])) << k;
  }
  double l = 0.0, u = 0.0;
  pairs.bounds(k, l, u);
  EXPECT_TRUE(same_bits(l, lower[k]) && same_bits(u, upper[k]));
}

TEST(BoundTable, WithoutEscapesTheShortCursorReadsTheSame) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> lower{0.0, -inf, 0.0, 2.5, -0.0};
  const std::vector<double> upper{inf, inf, inf, 2.5, 1.0};
  const BoundTable table(lower, upper);
  ASSERT_EQ(table.escaped_count(), 0u);
  // With no escapes, this cursor must return every bound exactly, signed zero included.
  BoundTable::Cursor<false> cursor(table);
  for (std::size_t k = 0; k < lower.size(); ++k) {
    double l = 0.0, u = 0.0;
    cursor.bounds(k, l, u);
    EXPECT_TRUE(same_bits(l, lower[k]) && same_bits(u, upper[k])) << k;
  }
}

TEST(BoundTable, Empty) {
  const BoundTable table(std::vector<double>{}, std::vector<double>{});
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.escaped_count(), 0u);
}

}  // namespace
}  // namespace movarek
