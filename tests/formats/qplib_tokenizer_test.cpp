/*
 * Exercises the QPLIB tokenizer and its helpers directly. QplibTokenizer yields
 * whitespace-separated words with # comments dropped. The free functions turn those words into
 * counts, into 1-based indices returned 0-based, into long double numbers, into bounds mapped
 * against an infinity marker, and into default-plus-entries vectors. Every helper pulls its words
 * from the same tokenizer, so successive calls consume input in order.
 */
#include "formats/qplib_tokenizer.hpp"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(QplibTokenizer, WordsAcrossLinesAndComments) {
  // Words split on spaces, tabs and CR LF; a # starts a comment even when glued to a word, as in
  // third#glued.
  std::istringstream input("first # a comment\n\n  # only a comment\nsecond\tthird#glued\r\nlast");
  QplibTokenizer tokens(input);
  for (const char* word : {"first", "second", "third", "last"})
    EXPECT_EQ(next_qplib_token(tokens), word);
  // After the last word nothing is left on its line, and a further read fails.
  EXPECT_FALSE(qplib_line_has_word(tokens));
  expect_error([&] { next_qplib_token(tokens); }, "Incomplete QPLIB input");
}

TEST(QplibTokenizer, CountsAndIndices) {
  // Counts accept 0 to 100000000 and a leading plus; indices are 1-based and come back 0-based, so
  // 5 with limit 5 gives 4.
  std::istringstream input("0 100000000 +7 5 1 3");
  QplibTokenizer tokens(input);
  EXPECT_EQ(read_qplib_count(tokens), 0);
  EXPECT_EQ(read_qplib_count(tokens), 100000000);
  EXPECT_EQ(read_qplib_count(tokens), 7);
  EXPECT_EQ(read_qplib_index(tokens, 5), 4);
  EXPECT_EQ(read_qplib_index(tokens, 5), 0);
  EXPECT_EQ(read_qplib_index(tokens, 3), 2);

  struct Case {
    const char* word;
    bool index;  // read as an index with limit 3, else as a count
    const char* message;
  };
  const Case cases[] = {
      {"100000001", false, "Invalid QPLIB count"},
      {"-1", false, "Invalid QPLIB count"},
      {"3x", false, "Invalid QPLIB integer token: 3x"},
      {"1.0", false, "Invalid QPLIB integer token: 1.0"},
      {"x", false, "Invalid QPLIB integer token: x"},
      {"99999999999999999999", false, "QPLIB integer out of range: 99999999999999999999"},
      {"0", true, "Invalid QPLIB index"},
      {"4", true, "Invalid QPLIB index"},
      {"3x", true, "Invalid QPLIB integer token: 3x"},
  };
  for (const auto& c : cases) {
    std::istringstream one(c.word);
    QplibTokenizer words(one);
    expect_error([&] { c.index ? read_qplib_index(words, 3) : read_qplib_count(words); }, c.message,
                 c.word);
  }
  // Malformed words throw std::invalid_argument and words too large for the integer type throw
  // std::out_of_range, so callers can tell them apart.
  std::istringstream kinds("x 99999999999999999999");
  QplibTokenizer typed(kinds);
  EXPECT_THROW(read_qplib_count(typed), std::invalid_argument);
  EXPECT_THROW(read_qplib_count(typed), std::out_of_range);
}

TEST(QplibTokenizer, NumbersAndBounds) {
  EXPECT_EQ(qplib_number("1e30"), 1e30L);
  // Overflow is not an error here: 1e99999 reads as infinity, which lets such a marker stand for
  // no finite limit.
  EXPECT_EQ(qplib_number("1e99999"), std::numeric_limits<long double>::infinity());
  EXPECT_EQ(qplib_number("-1e99999"), -std::numeric_limits<long double>::infinity());
  EXPECT_LT(std::fabs(qplib_number("1e-99999")), 1e-4900L);  // underflow keeps a tiny value
  // Infinity, NaN, empty words, trailing letters and the D exponent are all refused.
  for (const char* word : {"", "inf", "-infinity", "nan", "1x", "1D3"})
    expect_error([&] { qplib_number(word); }, "Invalid QPLIB numeric token", word);

  const long double marker = 1e30L;
  // Magnitudes at or above the marker become infinite doubles; 9.9e29 under 1e30 stays finite.
  EXPECT_EQ(qplib_bound(1e30L, marker), kInf);
  EXPECT_EQ(qplib_bound(2e30L, marker), kInf);
  EXPECT_EQ(qplib_bound(-1e30L, marker), -kInf);
  EXPECT_EQ(qplib_bound(9.9e29L, marker), 9.9e29);
  // 1e350 is below a 1e400 marker and so finite, but no double holds it.
  expect_error([&] { qplib_bound(1e350L, 1e400L); }, "QPLIB finite bound overflow");
  // A marker that overflowed: only overflowing values are infinite.
  const long double unbounded = std::numeric_limits<long double>::infinity();
  EXPECT_EQ(qplib_bound(qplib_number("1e99999"), unbounded), kInf);
  EXPECT_EQ(qplib_bound(1e30L, unbounded), 1e30);
}

TEST(QplibTokenizer, Vectors) {
  std::istringstream input("0 2 3 1e30 1 -5  1e30 1 2 4  7 1 2 0.5  inf 0");
  QplibTokenizer tokens(input);
  std::vector<double> values;
  // Default 0 with two entries: index 3 is 1e30 and so infinite, index 1 is -5, giving {-5, 0,
  // inf}.
  qplib_values(read_qplib_vector(tokens, 1e30L, 3), 3, values);
  EXPECT_EQ(values, (std::vector<double>{-5, 0, kInf}));
  // What the target held before leaves no trace.
  qplib_values(read_qplib_vector(tokens, 1e30L, 2), 2, values);
  EXPECT_EQ(values, (std::vector<double>{kInf, 4}));
  // Skipping consumes 7 1 2 0.5; the next vector's default inf is refused because skipped values
  // must still be finite.
  skip_qplib_vector(tokens, 2);
  expect_error([&] { skip_qplib_vector(tokens, 2); }, "Invalid finite number: inf");

  std::istringstream outside("0 1 3 1");
  QplibTokenizer more(outside);
  // Index 3 is beyond a vector of two.
  expect_error([&] { read_qplib_vector(more, 1e30L, 2); }, "Invalid QPLIB index");
}

}  // namespace
}  // namespace movarek
