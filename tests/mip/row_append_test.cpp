/*
 * Checks GeneratedNames and RowAppender. GeneratedNames builds a name from a prefix and a number
 * and appends underscores while the name is taken, with earlier results counting as taken. A
 * RowAppender is made on a Model, queues rows through add with their terms, bounds and name, and
 * writes them into the model on finish. The rebuilt matrix must equal Sparse::build of every
 * coefficient, and further tests cover repeated or unsorted entries, a model with no matrix,
 * finish with nothing queued and corrupt row offsets.
 */
#include "mip/row_append.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "support/test_support.hpp"

namespace movarek {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(GeneratedNames, AppendUnderscoresWhileTaken) {
  GeneratedNames names({"cut_4", "cut_4_", "r1", "cut_7__"}, "cut_");
  // "cut_4" and "cut_4_" are taken, so 4 gets two underscores.
  EXPECT_EQ(names.take(4), "cut_4__");
  EXPECT_EQ(names.take(7), "cut_7");
  EXPECT_EQ(names.take(7), "cut_7_");
  // "cut_7" and "cut_7_" were just handed out and "cut_7__" was given, so the third 7 needs three
  // underscores.
  EXPECT_EQ(names.take(7), "cut_7___");
}

// A model with only costs, rows in [0, 1] named "r" and the matrix; the column count comes from c.
Model with_matrix(Sparse A, std::int64_t columns) {
  Model m;
  m.c.assign(static_cast<std::size_t>(columns), 0.0);
  m.row_lower.assign(static_cast<std::size_t>(A.rows), 0.0);
  m.row_upper.assign(static_cast<std::size_t>(A.rows), 1.0);
  m.row_names.assign(static_cast<std::size_t>(A.rows), "r");
  m.A = std::move(A);
  return m;
}

void expect_same_matrix(const Sparse& a, const Sparse& b) {
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.cols, b.cols);
  EXPECT_EQ(a.row_ptr, b.row_ptr);
  EXPECT_EQ(a.col_idx, b.col_idx);
  EXPECT_EQ(a.values, b.values);
}

// Appending equals rebuilding every coefficient with Sparse::build, whether
// the rows are copied behind the matrix or the whole matrix is rebuilt.
TEST(RowAppender, EqualsTheBuildOfAllCoefficients) {
  std::mt19937_64 rng(9);
  for (int trial = 0; trial < 300; ++trial) {
    // One to six columns and zero to three rows, with coefficients drawn from -3 to 3, zero
    // included.
    const std::int64_t columns = 1 + static_cast<std::int64_t>(rng() % 6);
    const std::int64_t rows = static_cast<std::int64_t>(rng() % 4);
    std::vector<Entry> entries;
    for (std::int64_t i = 0; i < rows; ++i)
      for (std::int64_t j = 0; j < columns; ++j)
        if (rng() % 2) entries.push_back({i, j, static_cast<double>(rng() % 7) - 3.0});
    Model model = with_matrix(Sparse::build(rows, columns, entries), columns);
    // On every fifth trial with rows, an extra entry for column 0 is stored at the end of the last
    // row; the same entry joins entries, so the reference build sees it too.
    if (trial % 5 == 0 && rows > 0) {  // a stored repeat: not canonical
      model.A.col_idx.push_back(0);
      model.A.values.push_back(1.0);
      model.A.row_ptr.back() += 1;
      entries.push_back({rows - 1, 0, 1.0});
    }
    RowAppender appender(model);
    for (int r = 0; r < 3; ++r) {
      std::vector<RowTerm> terms;
      for (std::int64_t j = 0; j < columns; ++j)
        if (rng() % 2) terms.emplace_back(j, static_cast<double>(rng() % 5) - 2.0);
      // On every seventh trial the first and last terms swap, so the appended row is not sorted by
      // column.
      if (trial % 7 == 0 && !terms.empty()) std::swap(terms.front(), terms.back());
      for (const auto& [j, v] : terms) entries.push_back({rows + r, j, v});
      // Row r has bounds [-inf, r] and name "n" + r, so the last row ends with upper bound 2 and
      // name "n2".
      appender.add(terms, -kInf, r, "n" + std::to_string(r));
    }
    // added() counts the rows queued before finish.
    EXPECT_EQ(appender.added(), 3);
    appender.finish();
    expect_same_matrix(model.A, Sparse::build(rows + 3, columns, entries));
    EXPECT_EQ(model.row_upper.back(), 2.0);
    EXPECT_EQ(model.row_names.back(), "n2");
  }
}

TEST(RowAppender, AModelWithoutRowsOrMatrix) {
  Model model;
  model.c.assign(3, 0.0);
  RowAppender appender(model);
  // The terms arrive with column 2 first and must come out in column order in a matrix of one row
  // and three columns.
  appender.add({{2, 1.5}, {0, 1.0}}, 0, 1, "a");
  appender.finish();
  expect_same_matrix(model.A, Sparse::build(1, 3, {{0, 0, 1.0}, {0, 2, 1.5}}));
}

TEST(RowAppender, FinishWithoutRowsChangesNothingUnlessAsked) {
  Model model = with_matrix(Sparse::build(1, 2, {{0, 1, 2.0}}), 2);
  // A stored zero: finish() without rows leaves it in place, while finish(true) rebuilds and drops
  // it.
  model.A.values[0] = 0.0;  // a stored zero: not canonical
  RowAppender appender(model);
  appender.finish();
  EXPECT_EQ(model.A.values.size(), 1u);
  appender.finish(true);
  EXPECT_TRUE(model.A.values.empty());
}

TEST(RowAppender, BrokenOffsetsAreRefused) {
  Model model = with_matrix(Sparse::build(1, 2, {{0, 1, 2.0}}), 2);
  // The last offset claims five entries while only one is stored; add accepts the row and finish
  // reports the corrupt storage.
  model.A.row_ptr.back() = 5;
  RowAppender appender(model);
  appender.add({{0, 1.0}}, 0, 1, "a");
  testing::expect_error([&] { appender.finish(); }, "Invalid CSR storage");
}

}  // namespace
}  // namespace movarek
