/*
 * Tests Sparse::build, transpose and multiply on compressed-row matrices. build is checked three
 * ways: against hand-worked results, against sorted_and_summed on random inputs, and against a
 * table of refused inputs. sorted_and_summed sorts stably by row then column, sums each run of
 * equal pairs and drops zero sums. transpose is checked by a round trip, and multiply by a worked
 * product and its dimension check.
 */
#include "movarek/sparse.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

TEST(Sparse, BuildSortsSumsAndDropsZeros) {
  // The two (1,0) entries, 5 and 1, sum to 6. Row 0 keeps columns 0 and 2 in sorted order, so
  // row_ptr is {0,2,3}.
  const Sparse m = Sparse::build(2, 3, {{1, 0, 5}, {0, 2, 1}, {0, 0, 3}, {1, 0, 1}});
  EXPECT_EQ(m.rows, 2);
  EXPECT_EQ(m.cols, 3);
  EXPECT_EQ(m.row_ptr, (std::vector<std::int64_t>{0, 2, 3}));
  EXPECT_EQ(m.col_idx, (std::vector<std::int64_t>{0, 2, 0}));
  EXPECT_EQ(m.values, (std::vector<double>{3, 1, 6}));

  // 2 and -2 cancel, and the explicit 0.0 and -0.0 are zero, so the one row stores nothing.
  const Sparse cancelled = Sparse::build(1, 2, {{0, 1, 2.0}, {0, 1, -2.0}, {0, 0, 0.0}, {0, 1, -0.0}});
  EXPECT_EQ(cancelled.row_ptr, (std::vector<std::int64_t>{0, 0}));
  EXPECT_TRUE(cancelled.values.empty());
}

// The canonical matrix of valid entries by sorting them all and summing
// repeated pairs: what build() must give, whichever way it takes.
Sparse sorted_and_summed(std::int64_t rows, std::int64_t cols, std::vector<Entry> entries) {
  // A stable sort keeps repeated pairs in input order, so their values are added in the order they
  // were given.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  Sparse out;
  out.rows = rows;
  out.cols = cols;
  // Slot row+1 counts each row's entries at first. The prefix sum at the end turns the counts into
  // offsets: counts {0,2,1} become {0,2,3}.
  out.row_ptr.assign(static_cast<std::size_t>(rows) + 1, 0);
  for (std::size_t k = 0; k < entries.size();) {
    double sum = entries[k].value;
    std::size_t next = k + 1;
    for (; next < entries.size() && entries[next].row == entries[k].row &&
           entries[next].col == entries[k].col;
         ++next)
      sum += entries[next].value;
    // A run summing to exactly zero, -0.0 included since it compares equal to 0, is dropped, so no
    // stored value is zero.
    if (sum != 0.0) {
      ++out.row_ptr[entries[k].row + 1];
      out.col_idx.push_back(entries[k].col);
      out.values.push_back(sum);
    }
    k = next;
  }
  for (std::size_t i = 1; i < out.row_ptr.size(); ++i) out.row_ptr[i] += out.row_ptr[i - 1];
  return out;
}

TEST(Sparse, BuildWithoutRepeatedPairsIsTheSortedMatrix) {
  // Rows met in any order, columns out of order within rows, exact zeros
  // (-0 too) among them; and the same with one pair repeated, which takes
  // the summing path (two values, so their sum is the same in any order).
  std::mt19937_64 random(7);
  for (int trial = 0; trial < 40; ++trial) {
    const std::int64_t rows = 1 + static_cast<std::int64_t>(random() % 30);
    const std::int64_t cols = 1 + static_cast<std::int64_t>(random() % 30);
    std::vector<Entry> entries;
    for (std::int64_t i = 0; i < rows; ++i)
      for (std::int64_t j = 0; j < cols; ++j)
        if (random() % 3 == 0) {
          const int kind = static_cast<int>(random() % 10);
          // Kinds 0 and 1 give +0 and -0, and kind 5 gives 0.25 * 0 = 0. build must drop all
          // three. Kinds 2 to 9 otherwise range from -0.75 to 1.
          entries.push_back({i, j, kind == 0 ? 0.0 : kind == 1 ? -0.0 : 0.25 * (kind - 5)});
        }
    std::shuffle(entries.begin(), entries.end(), random);
    // Each (i, j) pair occurs at most once before this, so odd trials repeat exactly one pair,
    // added after the shuffle.
    if (trial % 2 == 1 && !entries.empty()) entries.push_back({entries[0].row, entries[0].col, 1.5});
    const Sparse expected = sorted_and_summed(rows, cols, entries);
    const Sparse built = Sparse::build(rows, cols, entries);
    EXPECT_EQ(built.rows, rows);
    EXPECT_EQ(built.cols, cols);
    EXPECT_EQ(built.row_ptr, expected.row_ptr) << trial;
    EXPECT_EQ(built.col_idx, expected.col_idx) << trial;
    ASSERT_EQ(built.values.size(), expected.values.size()) << trial;
    // == alone cannot tell -0.0 from 0.0, so the sign bits are compared separately.
    for (std::size_t k = 0; k < built.values.size(); ++k)
      EXPECT_EQ(std::signbit(built.values[k]), std::signbit(expected.values[k]));
    EXPECT_EQ(built.values, expected.values) << trial;
  }
}

TEST(Sparse, EmptyShapes) {
  const Sparse none;
  EXPECT_TRUE(none.row_ptr.empty());
  // build always yields rows + 1 offsets, even for zero rows. A default Sparse has no offsets at
  // all, so it is not the same as build(0, 0, {}).
  EXPECT_EQ(Sparse::build(0, 0, {}).row_ptr, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(Sparse::build(3, 2, {}).row_ptr, (std::vector<std::int64_t>{0, 0, 0, 0}));
  // With no columns, each row's product is an empty sum, 0.
  EXPECT_EQ(Sparse::build(2, 0, {}).multiply({}), (std::vector<double>{0.0, 0.0}));
}

TEST(Sparse, BuildErrors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::int64_t rows, cols;
    std::vector<Entry> entries;
    const char* message;
  };
  // The first case also holds an out-of-range NaN entry, yet the negative dimension is reported,
  // so dimensions are checked before entries. In the last case, 1e308 + 1e308 overflows although
  // each entry is finite.
  const Case cases[] = {
      {-1, 0, {{5, 5, nan}}, "Negative matrix dimension"},
      {2, -3, {}, "Negative matrix dimension"},
      {2, 2, {{2, 0, 1}}, "Invalid sparse entry"},
      {2, 2, {{0, -1, 1}}, "Invalid sparse entry"},
      {2, 2, {{0, 0, 1}, {1, 1, 1}, {1, 0, nan}}, "Invalid sparse entry"},
      {2, 2, {{0, 0, inf}}, "Invalid sparse entry"},
      {2, 2, {{0, 0, -inf}}, "Invalid sparse entry"},
      {2, 2, {{1, 1, 1e308}, {1, 1, 1e308}}, "Coefficient sum overflow"},
  };
  for (const auto& c : cases)
    expect_error([&] { Sparse::build(c.rows, c.cols, c.entries); }, c.message, c.message);
}

TEST(Sparse, TransposeTwiceIsIdentity) {
  const Sparse m = Sparse::build(2, 3, {{0, 2, 1.5}, {1, 0, -2}, {1, 2, 4}, {0, 1, 0.1}});
  const Sparse t = m.transpose();
  EXPECT_EQ(t.rows, 3);
  EXPECT_EQ(t.cols, 2);
  // Column 0 has one entry (row 1), column 1 has one (row 0) and column 2 has two (rows 0 and 1),
  // giving offsets {0,1,2,4}.
  EXPECT_EQ(t.row_ptr, (std::vector<std::int64_t>{0, 1, 2, 4}));
  EXPECT_EQ(t.col_idx, (std::vector<std::int64_t>{1, 0, 0, 1}));
  const Sparse back = t.transpose();
  EXPECT_EQ(back.row_ptr, m.row_ptr);
  EXPECT_EQ(back.col_idx, m.col_idx);
  EXPECT_EQ(back.values, m.values);
}

TEST(Sparse, Multiply) {
  const Sparse m = Sparse::build(2, 3, {{0, 0, 1}, {0, 2, 2}, {1, 1, -1}});
  // Row 0 is 1*1 + 2*3 = 7 and row 1 is -1*2 = -2. x must have exactly cols entries; one more or
  // one fewer is refused.
  EXPECT_EQ(m.multiply({1, 2, 3}), (std::vector<double>{7, -2}));
  expect_error([&] { m.multiply({1, 2, 3, 4}); }, "SpMV dimension mismatch");
  expect_error([&] { m.multiply({1, 2}); }, "SpMV dimension mismatch");
}

}  // namespace
}  // namespace movarek
