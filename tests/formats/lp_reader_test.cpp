/*
 * Tests read_lp, which turns LP-format text into a Model. The cases cover section keywords in any
 * spelling and order, column and row order, default names and bounds, and the negation of a
 * maximisation objective. They also cover errors tagged with their line, megabyte-long lines, and
 * the public LP files checked against counts in references.csv. The lp helper feeds a string
 * through a stream, as a file would be read.
 */
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "movarek/formats.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

constexpr double kInf = std::numeric_limits<double>::infinity();

Model lp(const std::string& text) {
  std::istringstream input(text);
  return read_lp(input);
}

TEST(LpReader, SmallModel) {
  // A row with only >= gets an infinite upper bound, and a model without quadratic terms still has
  // d as one zero per column.
  const Model m = lp("Minimize\n obj: x + 2 y\nSubject To\n c1: x + y >= 1\nEnd\n");
  EXPECT_EQ(m.name, "model");
  EXPECT_EQ(m.sense, 1.0);
  EXPECT_EQ(m.variable_names, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(m.c, (std::vector<double>{1, 2}));
  EXPECT_EQ(m.row_names, std::vector<std::string>{"c1"});
  EXPECT_EQ(m.row_lower, std::vector<double>{1});
  EXPECT_EQ(m.row_upper, std::vector<double>{kInf});
  EXPECT_EQ(m.A.values, (std::vector<double>{1, 1}));
  EXPECT_TRUE(m.Q.values.empty());
  EXPECT_EQ(m.d, (std::vector<double>{0, 0}));
}

TEST(LpReader, MaximisationIsStoredNegated) {
  // Maximisation stores the objective negated, so 3 x + 10 becomes c = {-3} and offset -10. The
  // unnamed row is called r0.
  const Model m = lp("maximize\nobj: 3 x + 10\nst\nx <= 4\nend");
  EXPECT_EQ(m.sense, -1.0);
  EXPECT_EQ(m.row_names, std::vector<std::string>{"r0"});
  EXPECT_EQ(m.row_lower, std::vector<double>{-kInf});
  EXPECT_EQ(m.row_upper, std::vector<double>{4});
  EXPECT_EQ(m.c, std::vector<double>{-3});
  EXPECT_EQ(m.offset, -10);
}

// Every keyword spelling, in any letter case, opens its section.
TEST(LpReader, KeywordSpellings) {
  struct Sense {
    const char* word;
    double sense;
  };
  const Sense senses[] = {{"MINIMIZE", 1}, {"minimum", 1}, {"Min", 1},
                          {"MAXIMIZE", -1}, {"Maximum", -1}, {"max", -1}};
  for (const auto& s : senses)
    EXPECT_EQ(lp(std::string(s.word) + "\nobj: x\nEnd\n").sense, s.sense) << s.word;
  for (const char* rows : {"SUBJECT TO", "subject to", "Such That", "ST", "s.t."}) {
    const Model m = lp(std::string("min\nobj: x\n") + rows + "\nc: x >= 1\nend\n");
    EXPECT_EQ(m.row_names, std::vector<std::string>{"c"}) << rows;
  }
  for (const char* word : {"BINARY", "binaries"}) {
    const Model m = lp(std::string("min\nobj: x\n") + word + "\nx\nEND\n");
    EXPECT_EQ(m.var_types, std::vector<VarType>{VarType::binary}) << word;
  }
  for (const char* word : {"GENERAL", "Generals", "integer", "INTEGERS"}) {
    const Model m = lp(std::string("min\nobj: x\n") + word + "\nx\nEnd\n");
    EXPECT_EQ(m.var_types, std::vector<VarType>{VarType::integer}) << word;
  }
}

TEST(LpReader, EverySection) {
  // A backslash starts a comment to the end of the line, and a row without its relation yet
  // continues on the next line. Nothing after End is read.
  const Model m = lp(
      "\\ a model that uses every section\n"
      "Maximize\n"
      " profit: 2 x + 3 y - z \\ the objective\n"
      "   + 4 b\n"
      "Subject To\n"
      " cap: x + y\n"
      "      + z <= 10\n"
      " -x + y >= -2\n"
      " fix: b + x = 1\n"
      "Bounds\n"
      " x <= 8\n"
      " -1 <= y <= 5\n"
      " z free\n"
      "Binaries\n"
      " b\n"
      "Generals\n"
      " y\n"
      "End\n"
      "this line is never read\n");
  // Columns are named by rows in file order, with each row's names in byte order: cap gives x, y,
  // z, and fix adds b.
  EXPECT_EQ(m.variable_names, (std::vector<std::string>{"x", "y", "z", "b"}));
  // The maximised 2 x + 3 y - z + 4 b is stored negated.
  EXPECT_EQ(m.c, (std::vector<double>{-2, -3, 1, -4}));
  EXPECT_EQ(m.row_names, (std::vector<std::string>{"cap", "r1", "fix"}));
  // The unnamed second row is r1 after its position, and fix: b + x = 1 puts 1 on both sides.
  EXPECT_EQ(m.row_lower, (std::vector<double>{-kInf, -2, 1}));
  EXPECT_EQ(m.row_upper, (std::vector<double>{10, kInf, 1}));
  EXPECT_EQ(m.A.row_ptr, (std::vector<std::int64_t>{0, 3, 5, 7}));
  // Within a row, entries follow column index, so fix stores x (0) before b (3).
  EXPECT_EQ(m.A.col_idx, (std::vector<std::int64_t>{0, 1, 2, 0, 1, 0, 3}));
  EXPECT_EQ(m.A.values, (std::vector<double>{1, 1, 1, -1, 1, 1, 1}));
  // Columns default to [0, inf). x <= 8 keeps the lower 0, z free opens both sides, binary b gets
  // [0, 1], and general y keeps -1 and 5.
  EXPECT_EQ(m.col_lower, (std::vector<double>{0, -1, -kInf, 0}));
  EXPECT_EQ(m.col_upper, (std::vector<double>{8, 5, kInf, 1}));
  EXPECT_EQ(m.var_types, (std::vector<VarType>{VarType::continuous, VarType::integer,
                                               VarType::continuous, VarType::binary}));
}

TEST(LpReader, Orders) {
  // Constraint names come first, in byte order per row; objective-only names last.
  const Model m = lp("Minimize\nobj: z + a\nSubject To\nc1: y + x <= 4\nEnd\n");
  // Row c1 gives x then y. a and z appear only in the objective and follow in byte order, although
  // they are written z + a.
  EXPECT_EQ(m.variable_names, (std::vector<std::string>{"x", "y", "a", "z"}));
  EXPECT_EQ(m.c, (std::vector<double>{0, 0, 1, 1}));

  // Sections in any order and any number of times; the last sense wins and
  // the objective lines of every objective section are joined.
  const Model n = lp("Bounds\nw <= 3\nMaximize\nobj: w\nSubject To\nc: w + v >= 1\n"
                     "Minimize\n+ 2 v\nEnd\n");
  // The later Minimize sets sense 1, and its line + 2 v extends the objective started under
  // Maximize.
  EXPECT_EQ(n.sense, 1.0);
  // The Bounds line names w before the row names v, so w comes first although v sorts before it.
  EXPECT_EQ(n.variable_names, (std::vector<std::string>{"w", "v"}));
  EXPECT_EQ(n.c, (std::vector<double>{1, 2}));

  // A constraint keyword keeps pending text, which the next line completes.
  const Model p = lp("min\nobj: x\nst\nc1: x +\nSubject To\ny <= 3\nEnd\n");
  EXPECT_EQ(p.row_names, std::vector<std::string>{"c1"});
  EXPECT_EQ(p.A.values, (std::vector<double>{1, 1}));
}

TEST(LpReader, EdgeCases) {
  // An empty objective after its name is accepted.
  const Model empty_objective = lp("Minimize\nobj:\nSubject To\nc1: x <= 1\nEnd\n");
  // x first appears in c1, so the empty objective still yields a zero coefficient for it.
  EXPECT_EQ(empty_objective.c, std::vector<double>{0});

  // A right side on the next line completes the constraint.
  const Model split = lp("min\nobj: x\nst\nc1: x + y <=\n4\nEnd\n");
  EXPECT_EQ(split.row_upper, std::vector<double>{4});
  EXPECT_EQ(split.A.values, (std::vector<double>{1, 1}));

  // A cancelled column keeps its place but stores no coefficient.
  const Model cancelled = lp("min\nobj: y\nst\nx - x <= 1\nEnd\n");
  EXPECT_EQ(cancelled.variable_names, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(cancelled.A.values.empty());

  // Comments, carriage returns and blank lines; a last line without newline.
  const Model comments = lp("\\ header\r\n\r\nMIN \\ sense\r\n obj: x\r\nst\n c: x >= 2 \\ lim\nEND");
  EXPECT_EQ(comments.row_lower, std::vector<double>{2});

  // Binary and general sections; columns b and g come from the bound lines.
  const Model kinds = lp("min\nobj: a + b + g\nBounds\n-3 <= b <= 0.5\n5 <= g <= 9\n"
                         "Binary\na b\nGeneral\ng\nEnd\n");
  EXPECT_EQ(kinds.variable_names, (std::vector<std::string>{"b", "g", "a"}));
  EXPECT_EQ(kinds.col_lower, (std::vector<double>{0, 5, 0}));
  EXPECT_EQ(kinds.col_upper, (std::vector<double>{0.5, 9, 1}));
}

TEST(LpReader, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      // Errors found on a line name it; the objective is parsed at the end.
      {"x + y <= 1\n", "LP line 1: Unexpected LP line: x + y <= 1"},
      {"Minimize obj: x\nEnd\n", "LP line 1: Unexpected LP line: Minimize obj: x"},
      {"  Subject  To \\ two spaces\n", "LP line 1: Unexpected LP line: Subject  To"},
      {"min\nobj: x\nst\nc1: x + y\nBounds\nEnd\n", "LP line 5: Incomplete constraint"},
      {"min\nobj: x\nst\nc1: x + y\nBinary\nEnd\n", "LP line 5: Incomplete constraint"},
      {"min\nobj: x\nst\nc1: x + y\nGeneral\nEnd\n", "LP line 5: Incomplete constraint"},
      {"min\nobj: x\nst\nc1: x + y <=\nEnd\n", "LP line 5: Incomplete constraint"},
      {"min\nobj: x\nst\nc1: x + y <=\n4\n5\nBounds\nEnd\n", "LP line 7: Incomplete constraint"},
      {"min\nobj: x\n", "Incomplete LP file"},
      {"min\nSubject To\nc1: x <= 1\nEnd\n", "Incomplete LP file"},
      {"", "Incomplete LP file"},
      {"min\nobj: x\nst\nr: -1 <= x + y <= 1\nEnd\n",
       "LP line 4: Unsupported LP expression:  <= 1"},
      {"min\nobj: x\nst\n2 * x <= 1\nEnd\n", "LP line 4: Unsupported LP expression:  * x "},
      {"min\nobj: x y\nEnd\n", "LP objective: Missing sign in LP expression"},
      {"min\nobj: x\nst\nx + - y <= 1\nEnd\n", "LP line 4: Invalid linear term"},
      {"min\nobj: x\nst\nx + <= 1\nEnd\n", "LP line 4: Dangling sign"},
      {"min\nobj: x\nst\nx <= 1e999\nEnd\n", "LP line 4: Number out of range: 1e999"},
      {"min\nobj: x\nBounds\n0 >= x >= -1\nEnd\n",
       "LP line 4: Unsupported LP bound: 0 >= x >= -1"},
      {"min\nobj: x\nBounds\nx <= nan\nEnd\n", "LP line 4: Invalid finite number: nan"},
      {"min\nobj: x\nBounds\nx <= 0xd\nEnd\n", "LP line 4: Invalid finite number: 0xd"},
      {"min\nobj: x\nBounds\nx <= abc\nEnd\n", "LP line 4: Invalid number: abc"},
      {"min\nobj: x\nst\nc1: x <= 1\nc1: x >= 0\nEnd\n", "Duplicate/empty row name"},
      {"min\nobj: x\nBounds\nx <= -5\nEnd\n", "Invalid bounds for x"},
      {"min\nobj: x\nBinary\nx\nBounds\nx <= 5\nEnd\n", "Binary bounds outside [0,1]"},
  };
  // Incomplete LP file covers a missing End, a missing objective and empty input. A range with two
  // relations and a product are both refused as unsupported expressions.
  for (const auto& c : cases) expect_error([&] { lp(c.text); }, c.message, c.text);
}

// Lines of any length read or fail cleanly.
TEST(LpReader, MegabyteLines) {
  // Names and blank lines a mebibyte long read normally. An error quoting such a line shows its
  // first 80 characters followed by ...
  const std::size_t size = 1 << 20;
  const std::string name(size, 'v');
  const Model m = lp("min\n" + std::string(size, ' ') + "\nobj: " + name + "\nst\nc: " + name +
                     " <= 1\nBounds\n" + name + " free\nEnd\n");
  ASSERT_EQ(m.variable_names.size(), 1u);
  EXPECT_EQ(m.variable_names[0], name);
  EXPECT_EQ(m.col_lower, std::vector<double>{-kInf});
  expect_error([&] { lp(name + "\n"); }, "LP line 1: Unexpected LP line: " + std::string(80, 'v') + "...");
  expect_error([&] { lp("min\nobj: " + name + " *\nEnd\n"); },
               "LP objective: Unsupported LP expression:  * ");
}

// Counts expected for one public file, read from one CSV line.
struct Reference {
  std::string file, sense;
  long rows = 0, cols = 0, nnz = 0, integers = 0;
};

// The .lp rows of references.csv: file,type,sense,rows,cols,nnz_A,int_vars,...
std::vector<Reference> lp_references(const std::filesystem::path& dir) {
  std::ifstream csv(dir / "references.csv");
  std::vector<Reference> out;
  std::string line;
  while (std::getline(csv, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    // Lines with fewer than seven fields, or whose first field does not end in .lp, are skipped,
    // so a header line whose first field is not a file name is dropped too. The type field f[1] is
    // not used.
    if (f.size() < 7 || f[0].size() < 3 || f[0].substr(f[0].size() - 3) != ".lp") continue;
    // std::stol throws on a non-numeric count, so a malformed .lp line fails the test instead of
    // being skipped.
    out.push_back({f[0], f[2], std::stol(f[3]), std::stol(f[4]), std::stol(f[5]), std::stol(f[6])});
  }
  return out;
}

TEST(LpReader, PublicFilesMatchTheirReferenceCounts) {
  PELMORIX_REQUIRE_DATA();
  const auto dir = testing::data_dir();
  const auto references = lp_references(dir);
  ASSERT_FALSE(references.empty());
  for (const Reference& r : references) {
    std::ifstream input(dir / r.file);
    ASSERT_TRUE(input) << r.file;
    const Model m = read_lp(input);
    EXPECT_EQ(static_cast<long>(m.row_names.size()), r.rows) << r.file;
    EXPECT_EQ(static_cast<long>(m.c.size()), r.cols) << r.file;
    EXPECT_EQ(static_cast<long>(m.A.values.size()), r.nnz) << r.file;
    long integers = 0;
    // Binary and integer columns both count as integer variables here; each bool adds 0 or 1.
    for (VarType t : m.var_types) integers += t != VarType::continuous;
    EXPECT_EQ(integers, r.integers) << r.file;
    // Any sense other than max in the CSV is taken as minimisation.
    EXPECT_EQ(m.sense, r.sense == "max" ? -1.0 : 1.0) << r.file;
  }
}

}  // namespace
}  // namespace movarek
