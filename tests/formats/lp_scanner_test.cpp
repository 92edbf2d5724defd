/*
 * Tests the scanner functions the LP reader builds on. parse_lp_expression turns text into a
 * byte-ordered map from name to summed coefficient, plus a constant. find_lp_relation finds the
 * first relation from a start position, is_lp_name checks a name, and lp_free_bound_name
 * recognises a "name free" line.
 */
#include "formats/lp_scanner.hpp"

#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

TEST(LpScanner, ExpressionTermsAndConstant) {
  struct Case {
    const char* text;
    std::map<std::string, double> terms;
    double constant;
  };
  // A number directly before a name multiplies it, and repeated names sum: - x + x leaves x at 0,
  // and 3e+1b adds 30 to -1 for 29. Lone numbers add to the constant, so 100 - 0.2 = 99.8.
  const Case cases[] = {
      {"x + 2 y", {{"x", 1}, {"y", 2}}, 0},
      {"3x - 4.5e1 y2 + 10", {{"x", 3}, {"y2", -45}}, 10},
      {"- x + x", {{"x", 0}}, 0},
      {"", {}, 0},
      {" \t\r ", {}, 0},
      {".5 _a.b + 1.e2 - 2E-1", {{"_a.b", 0.5}}, 99.8},
      {"2ex", {{"ex", 2}}, 0},                 // no digit after e: the e starts a name
      {"+ 7 - b + 3e+1b", {{"b", 29}}, 7},
      {"\v- x\f+ 1", {{"x", -1}}, 1},          // vertical tab and form feed separate tokens
  };
  for (const auto& c : cases) {
    const LinearExpression e = parse_lp_expression(c.text);
    EXPECT_EQ(e.terms, c.terms) << c.text;
    EXPECT_DOUBLE_EQ(e.constant, c.constant) << c.text;
  }
}

TEST(LpScanner, TermsAreOrderedByBytes) {
  // std::map orders by bytes, so upper-case B (0x42) precedes _ (0x5F), which precedes lower case,
  // and a precedes a. precedes ab.
  const LinearExpression e = parse_lp_expression("b + a + B + _ + ab + a.");
  std::string order;
  for (const auto& [name, value] : e.terms) order += name + ",";
  EXPECT_EQ(order, "B,_,a,a.,ab,b,");
}

TEST(LpScanner, ExpressionErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Unsupported text is quoted from the first character the scanner cannot use to the end.
  const Case cases[] = {
      {"2 * x ", "Unsupported LP expression:  * x "},
      {"x^2", "Unsupported LP expression: ^2"},
      {"x + (y)", "Unsupported LP expression:  (y)"},
      {"c: x", "Unsupported LP expression: : x"},
      {"x <= 1", "Unsupported LP expression:  <= 1"},
      {".", "Unsupported LP expression: ."},
      {"x \v", "Unsupported LP expression:  \v"},
      {"x y", "Missing sign in LP expression"},
      {"2 3", "Missing sign in LP expression"},
      {"x + - y", "Invalid linear term"},
      {"x +", "Dangling sign"},
      {"-", "Dangling sign"},
      {"x + 1e999", "Number out of range: 1e999"},
  };
  for (const auto& c : cases) expect_error([&] { parse_lp_expression(c.text); }, c.message, c.text);
}

TEST(LpScanner, Relations) {
  struct Case {
    const char* text;
    std::size_t from;
    std::size_t pos;
    const char* op;
  };
  const std::size_t none = std::string::npos;
  // Only <=, >= and = count as relations. =< and => are reported as a plain = at their position, a
  // lone < or > is not a relation, and from skips everything before it.
  const Case cases[] = {
      {"a <= b", 0, 2, "<="}, {"a >= b = c", 0, 2, ">="}, {"a =< b", 0, 2, "="},
      {"a => b", 0, 2, "="},  {"a < b > c", 0, none, ""}, {"a = b <= c", 3, 6, "<="},
      {"x <", 0, none, ""},
  };
  for (const auto& c : cases) {
    const LpRelation r = find_lp_relation(c.text, c.from);
    EXPECT_EQ(r.pos, c.pos) << c.text;
    EXPECT_EQ(r.op, c.op) << c.text;
  }
}

TEST(LpScanner, NamesAndFreeBounds) {
  for (const char* name : {"x", "_a.1", "X9_.z"}) EXPECT_TRUE(is_lp_name(name)) << name;
  for (const char* text : {"", "1x", ".x", "x y", "-inf", "x-1"}) EXPECT_FALSE(is_lp_name(text)) << text;

  struct Case {
    const char* line;
    const char* name;  // nullptr: not a free-bound line
  };
  // A free-bound line is a valid name, then blanks, then free in any case, with nothing after it;
  // any other line gives no name.
  const Case cases[] = {
      {"y free", "y"},   {"y FrEe", "y"},  {"a.b\t \vfree", "a.b"}, {"yfree", nullptr},
      {"y free x", nullptr}, {"1y free", nullptr}, {"y freedom", nullptr}, {"y <= free", nullptr},
  };
  for (const auto& c : cases) {
    const auto name = lp_free_bound_name(c.line);
    if (c.name == nullptr) {
      EXPECT_FALSE(name.has_value()) << c.line;
    } else {
      ASSERT_TRUE(name.has_value()) << c.line;
      EXPECT_EQ(*name, c.name);
    }
  }
}

// Tokens of any length are scanned without recursion: a megabyte-long name,
// number or run of blanks neither overflows the stack nor costs more than
// one pass.
TEST(LpScanner, MegabyteTokens) {
  const std::size_t size = 1 << 20;
  const std::string name(size, 'x');
  const LinearExpression e = parse_lp_expression("2 " + name + " + 1");
  ASSERT_EQ(e.terms.size(), 1u);
  EXPECT_EQ(e.terms.begin()->first.size(), size);
  EXPECT_EQ(e.terms.begin()->second, 2.0);

  EXPECT_TRUE(parse_lp_expression(std::string(size, ' ')).terms.empty());
  // Quoted text in errors is cut to 80 characters followed by ..., and a mebibyte of digits
  // overflows to Number out of range.
  const std::string blanks_then_star = std::string(size, ' ') + "*";
  expect_error([&] { parse_lp_expression(blanks_then_star); },
               "Unsupported LP expression: " + std::string(80, ' ') + "...");
  expect_error([&] { parse_lp_expression(std::string(size, '7')); },
               "Number out of range: " + std::string(80, '7') + "...");
  EXPECT_TRUE(is_lp_name(name));
  EXPECT_EQ(lp_free_bound_name(name + std::string(size, ' ') + "free")->size(), size);
}

}  // namespace
}  // namespace movarek
