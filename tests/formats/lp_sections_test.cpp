/*
 * Checks the LP section readers. parse_lp_constraint turns one complete line into a row of an
 * LpBuild. LpPendingConstraint gathers a constraint over several lines and emits it once complete.
 * read_lp_bound and mark_lp_integers change column bounds and types, and parse_lp_number reads
 * bound values. Each test starts from a fresh LpBuild and then inspects the model's names, bounds
 * and triplets. last_row gives the newest row's coefficients so a case can compare them as one
 * list.
 */
#include "formats/lp_sections.hpp"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

// Stands for a missing side of a row or column bound in the expected values.
constexpr double kInf = std::numeric_limits<double>::infinity();

using Coefficients = std::vector<std::pair<std::string, double>>;

// The coefficients of the build's last row, by column name, in triplet order.
Coefficients last_row(const LpBuild& build) {
  // The newest row has the highest index, size minus one. On a build with no rows this is -1, no
  // triplet matches, and the result is empty.
  const auto row = static_cast<std::int64_t>(build.model.row_names.size()) - 1;
  Coefficients out;
  // Triplets are taken in stored order, so expected lists follow column creation order. For "z: b
  // + a = 0" that gives a before b.
  for (const Entry& e : build.triplets)
    if (e.row == row) out.emplace_back(build.model.variable_names[e.col], e.value);
  return out;
}

TEST(LpSections, Constraints) {
  struct Case {
    const char* text;
    const char* name;
    double lower, upper;
    Coefficients coefficients;
  };
  // Constants move to the right side and right-side terms move left. " c2 : 2 x + 3 >= y + 1"
  // becomes 2 x - y >= 1 - 3, so its lower bound is -2. An unnamed row is called r plus its index.
  // "x - x" still leaves an entry with value 0, and "c: <= 4" makes a row with no entries.
  const Case cases[] = {
      {"c1: x + y >= 1", "c1", 1, kInf, {{"x", 1}, {"y", 1}}},
      {"x <= 4", "r0", -kInf, 4, {{"x", 1}}},
      {" c2 : 2 x + 3 >= y + 1", "c2", -2, kInf, {{"x", 2}, {"y", -1}}},
      {"x + x - 3 <= 5", "r0", -kInf, 8, {{"x", 2}}},
      {"x - x <= 1", "r0", -kInf, 1, {{"x", 0}}},
      {"e: 2 = x", "e", -2, -2, {{"x", -1}}},
      {"z: b + a = 0", "z", 0, 0, {{"a", 1}, {"b", 1}}},
      {"c: <= 4", "c", -kInf, 4, {}},
  };
  for (const auto& c : cases) {
    LpBuild build;
    ASSERT_TRUE(parse_lp_constraint(build, c.text)) << c.text;
    ASSERT_EQ(build.model.row_names.size(), 1u) << c.text;
    EXPECT_EQ(build.model.row_names[0], c.name) << c.text;
    EXPECT_EQ(build.model.row_lower[0], c.lower) << c.text;
    EXPECT_EQ(build.model.row_upper[0], c.upper) << c.text;
    EXPECT_EQ(last_row(build), c.coefficients) << c.text;
  }
}

// A line with no relation, or with nothing after its relation, returns false.
TEST(LpSections, IncompleteConstraintsChangeNothing) {
  // The last two wait for their right side on a later line.
  for (const char* text : {"c1: x + y", "a < b", "x + y", "c1: x + y <=", "c1: x >=  \t"}) {
    LpBuild build;
    EXPECT_FALSE(parse_lp_constraint(build, text)) << text;
    // An empty c shows that variables seen in a rejected line were not added as columns either.
    EXPECT_TRUE(build.model.row_names.empty() && build.model.c.empty()) << text;
  }
}

// Columns are added in name order within each row: x and y from the first row, then only the new
// b. Unnamed rows are numbered by row index, so the second row is r1 even though the first row had
// a name.
TEST(LpSections, RowsCreateColumnsInNameOrderAndNumberUnnamedRows) {
  LpBuild build;
  ASSERT_TRUE(parse_lp_constraint(build, "c1: y + x <= 4"));
  ASSERT_TRUE(parse_lp_constraint(build, "b + x >= 0"));
  EXPECT_EQ(build.model.variable_names, (std::vector<std::string>{"x", "y", "b"}));
  EXPECT_EQ(build.model.row_names, (std::vector<std::string>{"c1", "r1"}));
}

// A constraint fed line by line ends up as the same row as the joined text.
TEST(LpSections, PendingConstraintOverSeveralLines) {
  struct Case {
    std::vector<const char*> lines;
    const char* name;
    double lower, upper;
    Coefficients coefficients;
  };
  // When a colon arrives on a later line, all the text before it becomes the name, joined with
  // single spaces, as in "x + y c3". The right side "-2 + 1" folds to a lower bound of -1.
  const Case cases[] = {
      {{"c1: x + y", "+ z <= 4"}, "c1", -kInf, 4, {{"x", 1}, {"y", 1}, {"z", 1}}},
      {{"c1: x + y <=", "4"}, "c1", -kInf, 4, {{"x", 1}, {"y", 1}}},
      {{"c1: x", "+ y", ">=", "-2 + 1"}, "c1", -1, kInf, {{"x", 1}, {"y", 1}}},
      {{"x + y", "c3: 2 x", "= 1"}, "x + y c3", 1, 1, {{"x", 2}}},
      // A colon arriving late moves the body past the relation seen before it.
      {{"x <=", "c: y", "= 3"}, "x <= c", 3, 3, {{"y", 1}}},
      {{"x", ":", "y =", "3"}, "x", 3, 3, {{"y", 1}}},
  };
  for (const auto& c : cases) {
    LpBuild build;
    LpPendingConstraint pending;
    // Every line before the last must leave the constraint incomplete, so completeness is reached
    // only on the final line.
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
      EXPECT_FALSE(pending.complete()) << c.lines[k];
      pending.add_line(c.lines[k]);
    }
    ASSERT_TRUE(pending.complete()) << c.name;
    pending.emit(build);
    // emit clears the pending text, so the same object can collect the next constraint.
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(build.model.row_names, std::vector<std::string>{c.name});
    EXPECT_EQ(build.model.row_lower[0], c.lower) << c.name;
    EXPECT_EQ(build.model.row_upper[0], c.upper) << c.name;
    EXPECT_EQ(last_row(build), c.coefficients) << c.name;
  }
}

// A '<' at the end of one line and an '=' at the start of the next are two
// characters apart, so they never form "<=".
TEST(LpSections, RelationNeverSpansLines) {
  LpBuild build;
  LpPendingConstraint pending;
  pending.add_line("c: x <");
  EXPECT_FALSE(pending.complete());
  pending.add_line("= 4");
  ASSERT_TRUE(pending.complete());
  // The joined text keeps a separator between the lines, so the parser sees a lone '<' and emit
  // throws instead of reading "<=".
  expect_error([&] { pending.emit(build); }, "Unsupported LP expression:  < ");
}

// Collecting a constraint spread over many short lines is linear in its
// length; rescanning the whole pending text per line would take minutes here.
TEST(LpSections, LongPendingConstraintStaysLinear) {
#ifdef PELMORIX_SANITIZED
  // Fewer lines under sanitizers keep the run short, while still spanning many lines.
  const int lines = 20000;
#else
  const int lines = 200000;
#endif
  LpBuild build;
  LpPendingConstraint pending;
  pending.add_line("big:");
  for (int k = 0; k < lines; ++k) pending.add_line("+ 1");
  EXPECT_FALSE(pending.complete());
  pending.add_line("+ x >= 0");
  ASSERT_TRUE(pending.complete());
  pending.emit(build);
  // Each "+ 1" is a left-side constant moved right, so lower = 0 - lines, for example -200000 in a
  // normal build.
  EXPECT_EQ(build.model.row_lower[0], -lines);
  EXPECT_EQ(last_row(build), (Coefficients{{"x", 1}}));
}

TEST(LpSections, BoundLines) {
  struct Case {
    const char* line;
    double lower, upper;  // the bounds of x afterwards
  };
  // Columns start at [0, inf). A single upper bound such as "3 >= x" keeps lower 0, and "x <= -5"
  // is stored as given even though it is below the lower bound. Infinity words ignore case and
  // take a sign, and D works as an exponent letter, so 1.5D1 is 15.
  const Case cases[] = {
      {"x >= -5", -5, kInf},      {"-5 <= x", -5, kInf},           {"3 >= x", 0, 3},
      {"inf >= x", 0, kInf},      {"-inf <= x <= 10", -kInf, 10},  {"x = 2", 2, 2},
      {"x free", -kInf, kInf},    {"x FREE", -kInf, kInf},         {"x <= 1e30", 0, 1e30},
      {"x <= -5", 0, -5},         {"x >= -Infinity", -kInf, kInf}, {"INF >= x", 0, kInf},
      {"x<=+INFINITY", 0, kInf},  {"1.5D1 <= x <= 2d1", 15, 20},   {"x = -inf", -kInf, -kInf},
      {"x >= -INF", -kInf, kInf},
  };
  for (const auto& c : cases) {
    LpBuild build;
    read_lp_bound(build, c.line);
    ASSERT_EQ(build.model.variable_names, std::vector<std::string>{"x"}) << c.line;
    EXPECT_EQ(build.model.col_lower[0], c.lower) << c.line;
    EXPECT_EQ(build.model.col_upper[0], c.upper) << c.line;
  }
}

TEST(LpSections, BoundLinesChangeOnlyWhatTheyName) {
  LpBuild build;
  read_lp_bound(build, "x <= 7");
  read_lp_bound(build, "x >= -1");
  read_lp_bound(build, "y free");
  read_lp_bound(build, "x <= 8");
  // Each line changes only the side it names: x keeps lower -1 from the second line and takes
  // upper 8 from the last. y, created by "free", is column 1.
  EXPECT_EQ(build.model.col_lower, (std::vector<double>{-1, -kInf}));
  EXPECT_EQ(build.model.col_upper, (std::vector<double>{8, kInf}));
}

TEST(LpSections, BoundErrors) {
  struct Case {
    const char* line;
    const char* message;
  };
  // At most two relations in one direction may surround the variable, and trailing words are
  // refused. Such shape errors quote the whole line, while number errors quote just the token. A
  // missing left operand is reported as an empty number.
  const Case cases[] = {
      {"0 >= x >= -1", "Unsupported LP bound: 0 >= x >= -1"},
      {"1 <= x >= 2", "Unsupported LP bound: 1 <= x >= 2"},
      {"x", "Unsupported LP bound: x"},
      {"x <=", "Unsupported LP bound: x <="},
      {"0 <= x <= 1 <= 2", "Unsupported LP bound: 0 <= x <= 1 <= 2"},
      {"x free now", "Unsupported LP bound: x free now"},
      {"x <= nan", "Invalid finite number: nan"},
      {"x <= 5x", "Invalid finite number: 5x"},
      {"x <= 1D5x", "Invalid finite number: 1D5x"},
      {"x <= abc", "Invalid number: abc"},
      {"x >= 1e999", "Number out of range: 1e999"},
      {"<= x", "Invalid number: "},
  };
  for (const auto& c : cases) {
    LpBuild build;
    expect_error([&] { read_lp_bound(build, c.line); }, c.message, c.line);
  }
}

TEST(LpSections, IntegralityMarks) {
  LpBuild build;
  read_lp_bound(build, "-3 <= b <= 0.5");
  read_lp_bound(build, "-3 <= g <= 7.5");
  // Marks split on spaces and tabs. binary clamps bounds into [0, 1]: b keeps its tighter upper
  // 0.5, and g's 7.5 becomes 1. The later integer mark changes only g's type. The new columns a
  // and h get [0, 1] and [0, inf).
  mark_lp_integers(build, "a  b\tg", VarType::binary);
  mark_lp_integers(build, "g h", VarType::integer);
  EXPECT_EQ(build.model.variable_names, (std::vector<std::string>{"b", "g", "a", "h"}));
  EXPECT_EQ(build.model.var_types, (std::vector<VarType>{VarType::binary, VarType::integer,
                                                         VarType::binary, VarType::integer}));
  EXPECT_EQ(build.model.col_lower, (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(build.model.col_upper, (std::vector<double>{0.5, 1, 1, kInf}));
}

TEST(LpSections, BoundNumbers) {
  struct Case {
    const char* token;
    double value;
  };
  const Case cases[] = {{"inf", kInf},        {"+Inf", kInf},     {"INFINITY", kInf},
                        {"+infinity", kInf},  {"-INF", -kInf},    {"-Infinity", -kInf},
                        {"1e30", 1e30},       {"-2.5", -2.5},     {"3D2", 300}};
  // A word that merely starts like infinity, such as "infin", is rejected as a number.
  for (const auto& c : cases) EXPECT_EQ(parse_lp_number(c.token), c.value) << c.token;
  expect_error([] { parse_lp_number("infin"); }, "Invalid finite number: infin");
}

}  // namespace
}  // namespace movarek
