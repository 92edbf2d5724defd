#include "movarek/sparse.hpp"

#include <limits>

#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

TEST(Sparse, BuildSortsSumsAndDropsZeros) {
  const Sparse m = Sparse::build(2, 3, {{1, 0, 5}, {0, 2, 1}, {0, 0, 3}, {1, 0, 1}});
  EXPECT_EQ(m.rows, 2);
  EXPECT_EQ(m.cols, 3);
  EXPECT_EQ(m.row_ptr, (std::vector<std::int64_t>{0, 2, 3}));
  EXPECT_EQ(m.col_idx, (std::vector<std::int64_t>{0, 2, 0}));
  EXPECT_EQ(m.values, (std::vector<double>{3, 1, 6}));

  const Sparse cancelled = Sparse::build(1, 2, {{0, 1, 2.0}, {0, 1, -2.0}, {0, 0, 0.0}, {0, 1, -0.0}});
  EXPECT_EQ(cancelled.row_ptr, (std::vector<std::int64_t>{0, 0}));
  EXPECT_TRUE(cancelled.values.empty());
}

TEST(Sparse, EmptyShapes) {
  const Sparse none;
  EXPECT_TRUE(none.row_ptr.empty());
  EXPECT_EQ(Sparse::build(0, 0, {}).row_ptr, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(Sparse::build(3, 2, {}).row_ptr, (std::vector<std::int64_t>{0, 0, 0, 0}));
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
  EXPECT_EQ(t.row_ptr, (std::vector<std::int64_t>{0, 1, 2, 4}));
  EXPECT_EQ(t.col_idx, (std::vector<std::int64_t>{1, 0, 0, 1}));
  const Sparse back = t.transpose();
  EXPECT_EQ(back.row_ptr, m.row_ptr);
  EXPECT_EQ(back.col_idx, m.col_idx);
  EXPECT_EQ(back.values, m.values);
}

TEST(Sparse, Multiply) {
  const Sparse m = Sparse::build(2, 3, {{0, 0, 1}, {0, 2, 2}, {1, 1, -1}});
  EXPECT_EQ(m.multiply({1, 2, 3}), (std::vector<double>{7, -2}));
  expect_error([&] { m.multiply({1, 2, 3, 4}); }, "SpMV dimension mismatch");
  expect_error([&] { m.multiply({1, 2}); }, "SpMV dimension mismatch");
}

}  // namespace
}  // namespace movarek
