/*
 * Tests the shared parsing helpers: trimming, tokenising, upper-casing, number checks, line
 * reading, the objective sense word, and the helpers that add columns and finalize a model. Number
 * parsing is compared with std::strtod, bit for bit, on hand-picked and random tokens. ModelLines
 * is compared with read_model_line on texts that span its 1 MiB blocks.
 */
#include "formats/parse_helpers.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include <limits>
#include <stdexcept>

#include "movarek/formats.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParseHelpers, TrimKeepsInnerTextAndNonBlankControls) {
  // trim strips only spaces, tabs, carriage returns and line feeds from both ends. A lone vertical
  // tab and an inner zero byte stay.
  EXPECT_EQ(trim(" \ta b\r\n"), "a b");
  EXPECT_EQ(trim("\v"), "\v");
  EXPECT_EQ(trim(std::string("\0x", 2)), std::string("\0x", 2));
  EXPECT_EQ(trim(" \t\r\n"), "");
  EXPECT_EQ(trim(""), "");
}

TEST(ParseHelpers, SplitTokensUsesTheWiderWhitespaceSet) {
  // split_tokens also splits on vertical tab and form feed, so "\v" alone yields no tokens even
  // though trim keeps it.
  EXPECT_TRUE(split_tokens("\v").empty());
  EXPECT_TRUE(split_tokens("").empty());
  EXPECT_EQ(split_tokens(" a\tb\v\fc\r\n d "), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(ParseHelpers, ToUpperChangesOnlyAsciiLetters) {
  // Byte 0xe9 is not an ASCII letter and passes through unchanged.
  EXPECT_EQ(to_upper("MpS-qps_1\xe9z"), "MPS-QPS_1\xe9Z");
}

TEST(ParseHelpers, ParseFiniteTokenValues) {
  struct Case {
    const char* token;
    double value;
  };
  // D and d work as exponent letters, and leading spaces are skipped. A trailing point, or a
  // leading plus before a point, is accepted. check_finite_token gives the same values without
  // throwing.
  const Case cases[] = {{"1.5D3", 1500.0}, {"-2d-1", -0.2},
                        {"  7", 7.0},      {"5.", 5.0},
                        {"+.5E+1", 5.0},   {"1.7976931348623157e308", 1.7976931348623157e308}};
  for (const auto& c : cases) {
    EXPECT_EQ(parse_finite_token(c.token), c.value) << c.token;
    double value = 0.0;
    EXPECT_EQ(check_finite_token(c.token, value), NumberCheck::ok) << c.token;
    EXPECT_EQ(value, c.value) << c.token;
  }
}

TEST(ParseHelpers, ParseFiniteTokenErrors) {
  struct Case {
    const char* token;
    const char* message;
    NumberCheck check;
  };
  // The check kinds map to three messages. nothing_converted gives "Invalid number" when no number
  // starts the token. out_of_range means overflow. not_finite covers trailing characters, a
  // dangling exponent, infinity, NaN and hexadecimal; a trailing space counts as a trailing
  // character.
  const Case cases[] = {
      {"12abc", "Invalid finite number: 12abc", NumberCheck::not_finite},
      {"1D5x", "Invalid finite number: 1D5x", NumberCheck::not_finite},
      // Decimal only: the Fortran exponent letter must not make hexadecimal
      // digits of 0xd an exponent, nor may 0x10 read as 16.
      {"0x10", "Invalid finite number: 0x10", NumberCheck::not_finite},
      {"0xd", "Invalid finite number: 0xd", NumberCheck::not_finite},
      {"0X1P3", "Invalid finite number: 0X1P3", NumberCheck::not_finite},
      {"-0x1.8p1", "Invalid finite number: -0x1.8p1", NumberCheck::not_finite},
      {"1e", "Invalid finite number: 1e", NumberCheck::not_finite},
      {"1d+", "Invalid finite number: 1d+", NumberCheck::not_finite},
      {"inf", "Invalid finite number: inf", NumberCheck::not_finite},
      {"nan", "Invalid finite number: nan", NumberCheck::not_finite},
      {"-Infinity", "Invalid finite number: -Infinity", NumberCheck::not_finite},
      {"7 ", "Invalid finite number: 7 ", NumberCheck::not_finite},
      {"abc", "Invalid number: abc", NumberCheck::nothing_converted},
      {"", "Invalid number: ", NumberCheck::nothing_converted},
      {".", "Invalid number: .", NumberCheck::nothing_converted},
      {"x10", "Invalid number: x10", NumberCheck::nothing_converted},
      {"1e999", "Number out of range: 1e999", NumberCheck::out_of_range},
      {"-1d999", "Number out of range: -1d999", NumberCheck::out_of_range},
  };
  for (const auto& c : cases) {
    expect_error([&] { parse_finite_token(c.token); }, c.message, c.token);
    double value = 0.0;
    EXPECT_EQ(check_finite_token(c.token, value), c.check) << c.token;
  }
  // The standard conversion's own error kinds are kept.
  EXPECT_THROW(parse_finite_token("abc"), std::invalid_argument);
  EXPECT_THROW(parse_finite_token("1e999"), std::out_of_range);
  EXPECT_THROW(parse_finite_token("12abc"), std::runtime_error);
}

// What the standard conversion makes of a decimal token (exponent letters
// D and d read as e): its value, or out_of_range for a range error.
NumberCheck strtod_reading(std::string token, double& value) {
  for (char& ch : token)
    if (ch == 'd' || ch == 'D') ch = 'e';
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(token.c_str(), &end);
  if (errno == ERANGE) return NumberCheck::out_of_range;
  // Leftover characters map to not_finite, the kind check_finite_token gives for trailing text.
  if (*end != '\0') return NumberCheck::not_finite;
  value = v;
  return NumberCheck::ok;
}

TEST(ParseHelpers, NumbersReadAsTheStandardConversionReadsThem) {
  // Near and below the smallest normal number, beyond the largest, zeros
  // with exponents, long digit strings, signs and Fortran exponents; then
  // many doubles printed with every precision.
  std::vector<std::string> tokens = {
      "2.2250738585072014e-308", "2.2250738585072011e-308", "1e-310", "4.9e-324", "3e-324",
      "1e-400", "0e-999", "0.000", "-0", "-0.0e5", "+0", "1.7976931348623158e308",
      "1.7976931348623159e308", "9007199254740993", "0.1", "+.25", "-.5D-3", "12345678901234567890",
      "0." + std::string(70, '0') + "1", std::string(80, '9'), "1" + std::string(400, '0'),
      "123.456e+002", "7D1"};
  // The fixed seed gives the same tokens on every run. Random 64-bit patterns become doubles,
  // infinities and NaNs are skipped, and k % 17 cycles the %g precision through 1 to 17 digits.
  std::mt19937_64 random(11);
  for (int k = 0; k < 20000; ++k) {
    std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", static_cast<int>(1 + k % 17), v);
    tokens.emplace_back(text);
  }
  // Decimals as model files write them: up to 20 digits with a point
  // anywhere, leading zeros, signs, and small exponents in every letter,
  // around the edges of an exact quotient (2^53, 10^22, 19 digits).
  const char* const kSigns[] = {"", "-", "+"};
  const char* const kLetters[] = {"e", "E", "d", "D"};
  for (int k = 0; k < 40000; ++k) {
    const int count = 1 + static_cast<int>(random() % 20);
    std::string digits(static_cast<std::size_t>(random() % 3), '0');
    for (int d = 0; d < count; ++d) digits += static_cast<char>('0' + random() % 10);
    // Every seventh token is (2^53 + r) - 1 for r in 0..2, that is 2^53 - 1, 2^53 or 2^53 + 1.
    if (k % 7 == 0) digits = std::to_string((std::uint64_t{1} << 53) + random() % 3 - 1);
    const std::size_t point = random() % (digits.size() + 1);
    std::string token = kSigns[random() % 3] + digits.substr(0, point);
    // A point is added whenever it splits the digits. With every digit before it, only even k add
    // the point, so both "12" and "12." forms occur, and a point at 0 gives forms like ".12".
    if (point < digits.size() || k % 2 == 0) token += "." + digits.substr(point);
    if (k % 3 != 0) {
      // Two tokens in three get an exponent from -30 to 30, spelled with e, E, d or D.
      const int power = static_cast<int>(random() % 61) - 30;
      token += kLetters[random() % 4] + std::to_string(power);
    }
    tokens.push_back(token);
  }
  for (const std::string& token : tokens) {
    double expected = 0.0, got = -1.0;
    const NumberCheck reference = strtod_reading(token, expected);
    ASSERT_EQ(check_finite_token(token, got), reference) << token;
    if (reference != NumberCheck::ok) continue;
    // memcmp compares bit patterns, so a zero result must also carry the same sign as strtod's.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << token;
  }
}

// Every line of text as read_model_line gives it.
std::vector<std::string> lines_by_read_model_line(const std::string& text) {
  std::istringstream input(text);
  std::vector<std::string> lines;
  std::string line;
  while (read_model_line(input, line)) lines.push_back(line);
  return lines;
}

// Each line from ModelLines::next is copied into a std::string as it arrives.
std::vector<std::string> lines_by_model_lines(const std::string& text) {
  std::istringstream input(text);
  ModelLines reader(input);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) lines.emplace_back(line);
  return lines;
}

TEST(ParseHelpers, ModelLinesAreTheLinesOfReadModelLine) {
  // Lines that cross the reader's 1 MiB blocks, a line feed as the last byte
  // of a block, empty and carriage-return lines, zero bytes, and the end
  // with and without a final line feed.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::string text;
  std::mt19937 random(3);
  while (text.size() < 3 * kBlock + 100) {
    // One line in five runs up to 300000 bytes, so many lines cross block boundaries; the other
    // lines stay under 40 bytes.
    const std::size_t length = random() % 5 == 0 ? random() % 300000 : random() % 40;
    text.append(length, static_cast<char>('a' + random() % 26));
    if (random() % 7 == 0) text += '\0';
    if (random() % 9 == 0) text += '\r';
    text += '\n';
  }
  // boundary puts a line feed at index kBlock - 1, the last byte of the first block.
  std::string boundary(kBlock - 1, 'x');
  boundary += "\nlast";
  // The second sample drops the final line feed, so the last line ends the text without one.
  // std::string(kBlock, 'y') is a whole block with no line feed at all.
  for (const std::string& sample :
       {text, text.substr(0, text.size() - 1), std::string(), std::string("\n"), std::string("x"),
        std::string("\n\n"), boundary, boundary + "\n", std::string(kBlock, 'y')})
    EXPECT_EQ(lines_by_model_lines(sample), lines_by_read_model_line(sample)) << sample.size();
}

TEST(ParseHelpers, ModelLinesRefuseOverlongLines) {
  // A line of exactly kModelLineLimit bytes is accepted, giving two lines. One byte more at the
  // front makes the first line too long, and it is refused.
  std::string text(kModelLineLimit, 'z');
  text += "\nshort\n";
  EXPECT_EQ(lines_by_model_lines(text).size(), 2u);
  text.insert(0, "a");
  testing::expect_error([&] { lines_by_model_lines(text); }, "Line longer than 16777216 bytes");
}

TEST(ParseHelpers, ObjectiveSenseWords) {
  struct Case {
    const char* word;
    double sense;
  };
  const Case cases[] = {{"min", 1.0}, {"Minimize", 1.0}, {"MAX", -1.0}, {"maximize", -1.0}};
  for (const auto& c : cases) {
    Model model;
    // Starting from the opposite sense shows that each word really sets the sense.
    model.sense = -c.sense;
    set_objective_sense(model, c.word);
    EXPECT_EQ(model.sense, c.sense) << c.word;
  }
  // British spellings, the empty word and MAXIMUM are refused, and the default sense 1.0 stays.
  for (const char* word : {"maximise", "minimise", "", "MAXIMUM"}) {
    Model model;
    expect_error([&] { set_objective_sense(model, word); }, "Unknown objective sense", word);
    EXPECT_EQ(model.sense, 1.0);
  }
}

TEST(ParseHelpers, AddVariableAppendsDefaultColumns) {
  Model model;
  // add_variable returns the new column's index, 0 then 1.
  EXPECT_EQ(add_variable(model, "x"), 0);
  EXPECT_EQ(add_variable(model, "y"), 1);
  EXPECT_EQ(model.variable_names, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(model.c, (std::vector<double>{0, 0}));
  EXPECT_EQ(model.d, (std::vector<double>{0, 0}));
  EXPECT_EQ(model.col_lower, (std::vector<double>{0, 0}));
  EXPECT_EQ(model.col_upper, (std::vector<double>{kInf, kInf}));
  EXPECT_EQ(model.var_types, (std::vector<VarType>{VarType::continuous, VarType::continuous}));
  EXPECT_TRUE(model.A.row_ptr.empty());
}

TEST(ParseHelpers, FinalizeModelAppliesTheSenseThenValidates) {
  Model model;
  add_variable(model, "x");
  add_variable(model, "y");
  model.c = {1.0, -2.0};
  model.offset = 4.0;
  model.sense = -1.0;
  model.row_lower = {1.0};
  model.row_upper = {2.0};
  model.row_names = {"r"};
  model.A = Sparse::build(1, 2, {{0, 0, 5.0}});
  model.Q = Sparse::build(2, 2, {{0, 1, 1.0}, {1, 0, 1.0}});
  model.d = {-3.0, -3.0};  // maximising a concave objective
  // With sense -1, finalize_model negates c, d, Q and the offset into minimising form. It leaves
  // A, the row bounds and the column bounds as they were.
  finalize_model(model);
  EXPECT_EQ(model.c, (std::vector<double>{-1.0, 2.0}));
  EXPECT_EQ(model.d, (std::vector<double>{3.0, 3.0}));
  EXPECT_EQ(model.Q.values, (std::vector<double>{-1.0, -1.0}));
  EXPECT_EQ(model.offset, -4.0);
  EXPECT_EQ(model.A.values, (std::vector<double>{5.0}));
  EXPECT_EQ(model.row_lower, (std::vector<double>{1.0}));
  EXPECT_EQ(model.col_upper, (std::vector<double>{kInf, kInf}));

  Model broken;
  add_variable(broken, "x");
  broken.A = Sparse::build(0, 1, {});
  broken.col_lower = {2.0};
  broken.col_upper = {1.0};
  // Validation runs as part of finalize_model and refuses a lower bound of 2 above an upper bound
  // of 1.
  expect_error([&] { finalize_model(broken); }, "Invalid bounds for x");
}

}  // namespace
}  // namespace movarek
