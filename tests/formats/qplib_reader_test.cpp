/*
 * Reads QPLIB text through read_qplib from an in-memory stream and checks the resulting Model. The
 * checks cover where entries land in d, Q, c, A and the bound vectors, how maximisation is stored,
 * how bounds compare to the file's infinity marker, which names are kept, and the exact message
 * for each malformed input. Most tests start from base_sections, a valid QCL file with three
 * columns and two rows held as one string per section. They swap a single section and join the
 * rest back in Section order, so each case differs from the valid file in one place.
 */
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "movarek/formats.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A QCL file in sections; tests replace one section at a time.
enum Section {
  kName,
  kClass,
  kSense,
  kSizes,
  kQuadratic,
  kLinear,
  kConstant,
  kMatrix,
  kMarker,
  kRowBounds,
  kColBounds,
  kStart,
  kNames,
  kTail,
  // Not a section: the number of sections, used to size the vector in base_sections.
  kSectionCount
};

std::vector<std::string> base_sections() {
  std::vector<std::string> s(kSectionCount);
  s[kName] = "small # the name\n";
  s[kClass] = "QCL\n";
  s[kSense] = "minimize\n";
  s[kSizes] = "3 # variables\n2 # constraints\n";
  // Three 1-based (row, column, value) entries; the tests expect the diagonal ones, (1,1) and
  // (2,2), to go to d and the off-diagonal (2,1) to appear in Q at both (0,1) and (1,0).
  s[kQuadratic] = "3\n2 1 3.0\n1 1 4.0\n2 2 3.0\n";
  // Default 1.5, then one exception: column 3 gets -2, so c reads {1.5, 1.5, -2}.
  s[kLinear] = "1.5 1\n3 -2\n";
  s[kConstant] = "0.25\n";
  // The last entry writes its value with a D exponent, which reads as -1.
  s[kMatrix] = "3\n1 1 1\n2 3 2\n1 2 -1D0\n";
  // Infinity marker: bounds whose magnitude reaches it read as infinite.
  s[kMarker] = "1e30\n";
  // Row lower has default -1e30, which is infinite, with row 2 set to 0; row upper has default 1
  // with row 1 set to 5.
  s[kRowBounds] = "-1e30 1 2 0\n1 1 1 5\n";
  // Column lower has default 0 with column 3 at -2e30, past the marker and so -inf; column upper
  // has default 1e30, which is infinite, with column 1 at 9.9e29, just under the marker and so
  // finite.
  s[kColBounds] = "0 1 3 -2e30\n1e30 1 1 9.9e29\n";
  // Three start vectors; none of their values is checked below.
  s[kStart] = "0 1 1 2.5\n0 0\n0 0\n";
  // Column 3 is named zed and row 2 cap; the others keep the defaults x1, x2 and r1.
  s[kNames] = "1 3 zed\n1 2 cap\n";
  // Empty in the valid file; tests put trailing text here.
  s[kTail] = "";
  return s;
}

std::string join(const std::vector<std::string>& sections) {
  std::string text;
  for (const auto& s : sections) text += s;
  return text;
}

Model read_text(const std::string& text) {
  std::istringstream input(text);
  return read_qplib(input);
}

TEST(QplibReader, ConstrainedQuadraticModel) {
  const Model model = read_text(join(base_sections()));
  EXPECT_EQ(model.name, "small");
  EXPECT_EQ(model.sense, 1.0);
  EXPECT_EQ(model.variable_names, (std::vector<std::string>{"x1", "x2", "zed"}));
  EXPECT_EQ(model.row_names, (std::vector<std::string>{"r1", "cap"}));
  EXPECT_EQ(model.d, (std::vector<double>{4, 3, 0}));
  // Q holds only the off-diagonal part in CSR form: row 0 has column 1, row 1 has column 0, row 2
  // is empty.
  EXPECT_EQ(model.Q.row_ptr, (std::vector<std::int64_t>{0, 1, 2, 2}));
  EXPECT_EQ(model.Q.col_idx, (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(model.Q.values, (std::vector<double>{3, 3}));
  EXPECT_EQ(model.c, (std::vector<double>{1.5, 1.5, -2}));
  EXPECT_EQ(model.offset, 0.25);
  // Entries come out grouped by row with columns ascending, although the file lists (1,1), (2,3),
  // (1,2): row 0 holds 1 and -1, row 1 holds 2.
  EXPECT_EQ(model.A.col_idx, (std::vector<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(model.A.values, (std::vector<double>{1, -1, 2}));
  EXPECT_EQ(model.row_lower, (std::vector<double>{-kInf, 0}));
  EXPECT_EQ(model.row_upper, (std::vector<double>{5, 1}));
  EXPECT_EQ(model.col_lower, (std::vector<double>{0, 0, -kInf}));
  EXPECT_EQ(model.col_upper, (std::vector<double>{9.9e29, kInf, kInf}));
}

TEST(QplibReader, MaximisationStoresTheNegatedObjective) {
  auto sections = base_sections();
  // An upper-case sense word is accepted, whereas the lower-case class qcl is rejected in Errors.
  sections[kSense] = "MAXIMIZE\n";
  sections[kQuadratic] = "1\n1 1 -4\n";
  const Model model = read_text(join(sections));
  EXPECT_EQ(model.sense, -1.0);
  EXPECT_EQ(model.c, (std::vector<double>{-1.5, -1.5, 2}));
  // The file's -4 on (1,1) is stored negated as 4, as are c and the offset, and sense becomes -1.
  EXPECT_EQ(model.d, (std::vector<double>{4, 0, 0}));
  EXPECT_EQ(model.offset, -0.25);
}

TEST(QplibReader, BoxConstrainedLinearModel) {
  // An LCB file has no quadratic section, no constraint count, no matrix and no row bounds. After
  // the column count come the linear vector (default 1.5, column 2 at -1), the constant 3.0, the
  // marker, the column bounds, two start vectors and two name counts, then a comment and a blank
  // line.
  const Model model = read_text(
      "box\nLCB\nmin\n2\n1.5 1 2 -1\n3.0\n1e30\n0 1 1 -2\n5 0\n0 0\n0 0\n0\n0\n# end\n\n");
  EXPECT_EQ(model.variable_names, (std::vector<std::string>{"x1", "x2"}));
  EXPECT_TRUE(model.row_names.empty());
  EXPECT_EQ(model.A.rows, 0);
  EXPECT_EQ(model.c, (std::vector<double>{1.5, -1}));
  EXPECT_EQ(model.offset, 3.0);
  EXPECT_EQ(model.col_lower, (std::vector<double>{-2, 0}));
  EXPECT_EQ(model.col_upper, (std::vector<double>{5, 5}));
  EXPECT_FALSE(model.is_qp());
}

TEST(QplibReader, InfinityMarkers) {
  struct Case {
    const char* marker;
    const char* col_bounds;
    double lower, upper;
  };
  // With marker 1e30, values at or beyond ±1e30 become infinite and 9.9e29 stays finite; with
  // 1e99999, which overflows, only the value that also overflows becomes infinite while -1e300
  // stays finite.
  const Case cases[] = {
      {"1e30", "-1e30 0\n1e30 0\n", -kInf, kInf},
      {"1e30", "-2e30 0\n2e30 0\n", -kInf, kInf},
      {"1e30", "-9.9e29 0\n9.9e29 0\n", -9.9e29, 9.9e29},
      {"1e99999", "-1e300 0\n1e99999 0\n", -1e300, kInf},
  };
  for (const auto& c : cases) {
    auto sections = base_sections();
    sections[kMarker] = std::string(c.marker) + "\n";
    sections[kColBounds] = c.col_bounds;
    const Model model = read_text(join(sections));
    EXPECT_EQ(model.col_lower[0], c.lower) << c.marker << " " << c.col_bounds;
    EXPECT_EQ(model.col_upper[0], c.upper) << c.marker << " " << c.col_bounds;
  }
}

TEST(QplibReader, TrailingCommentsAndBlankLines) {
  auto sections = base_sections();
  // Whitespace-only lines, comment lines and a comment holding numbers all count as an empty tail.
  sections[kTail] = "# more comment\n\n   \t\n# 5 6 7\n";
  EXPECT_NO_THROW(read_text(join(sections)));
  // A comment may also close the last line of data.
  sections[kNames] = "1 3 zed\n1 2 cap # trailing comment\n";
  EXPECT_NO_THROW(read_text(join(sections)));
}

TEST(QplibReader, Errors) {
  struct Case {
    Section section;
    const char* text;
    const char* message;
  };
  // The class must be a supported upper-case three-letter code, counts stay within 0..100000000,
  // and quadratic entries must lie on or below the diagonal with 1-based indices. Numbers must be
  // finite and fit a double, the marker must be positive, and start values must be finite. The
  // tail may hold only blanks and comments, and a vertical tab does not count as blank.
  const Case cases[] = {
      {kClass, "qcl\n", "UNSUPPORTED QPLIB class: continuous linear constraints/box only"},
      {kClass, "QIL\n", "UNSUPPORTED QPLIB class: continuous linear constraints/box only"},
      {kClass, "QCQ\n", "UNSUPPORTED QPLIB class: continuous linear constraints/box only"},
      {kClass, "QCLX\n", "UNSUPPORTED QPLIB class: continuous linear constraints/box only"},
      {kClass, "NCL\n", "UNSUPPORTED QPLIB class: continuous linear constraints/box only"},
      {kSense, "minimise\n", "Unknown objective sense"},
      {kSizes, "3\n100000001\n", "Invalid QPLIB count"},
      {kSizes, "-1\n2\n", "Invalid QPLIB count"},
      {kSizes, "3x\n2\n", "Invalid QPLIB integer token: 3x"},
      {kQuadratic, "1\n1 2 3.0\n", "QPLIB quadratic entries require lower triangle"},
      {kQuadratic, "1\n4 1 3.0\n", "Invalid QPLIB index"},
      {kQuadratic, "1\n0 1 3.0\n", "Invalid QPLIB index"},
      {kQuadratic, "1\n1 1 nan\n", "Invalid finite number: nan"},
      {kLinear, "abc 0\n", "Invalid number: abc"},
      {kConstant, "1e999\n", "Number out of range: 1e999"},
      {kMatrix, "1\n3 1 1\n", "Invalid QPLIB index"},
      {kMarker, "0\n", "Invalid QPLIB infinity marker"},
      {kMarker, "-5\n", "Invalid QPLIB infinity marker"},
      {kMarker, "-1e99999\n", "Invalid QPLIB infinity marker"},
      {kColBounds, "inf 0\n1e30 0\n", "Invalid QPLIB numeric token"},
      {kColBounds, "0 1 4 1\n1e30 0\n", "Invalid QPLIB index"},
      {kStart, "inf 0\n0 0\n0 0\n", "Invalid finite number: inf"},
      {kNames, "1 4 zed\n0\n", "Invalid QPLIB index"},
      {kNames, "0\n1 3 r3\n", "Invalid QPLIB index"},
      {kNames, "2 1 same 2 same\n0\n", "Duplicate/empty variable name"},
      {kTail, "5\n", "Unexpected QPLIB trailing data"},
      {kTail, "\n\n# fine\nmore # words\n", "Unexpected QPLIB trailing data"},
      {kTail, "\v\n", "Unexpected QPLIB trailing data"},
  };
  for (const auto& c : cases) {
    auto sections = base_sections();
    sections[c.section] = c.text;
    expect_error([&] { read_text(join(sections)); }, c.message, c.text);
  }
  // The file is cut before the column bounds, and a lower vector promising one entry then ends,
  // leaving the reader short of input.
  auto sections = base_sections();
  sections.resize(kColBounds);
  expect_error([&] { read_text(join(sections) + "0 1 # the file ends inside the bounds\n"); },
               "Incomplete QPLIB input");
  sections = base_sections();
  // A 1e400 marker makes 1e350 finite by comparison, yet 1e350 lies beyond the double range, so
  // the bound is rejected rather than stored.
  sections[kMarker] = "1e400\n";
  sections[kColBounds] = "0 0\n1e350 0\n";
  expect_error([&] { read_text(join(sections)); }, "QPLIB finite bound overflow");
  sections = base_sections();
  // Row-name count 0 followed by a word: the word is left over as trailing data.
  sections[kNames] = "0\n0 extra\n";
  expect_error([&] { read_text(join(sections)); }, "Unexpected QPLIB trailing data");
  // The whole file is one line, so the reader runs out of input.
  expect_error([&] { read_text("name QCL"); }, "Incomplete QPLIB input");
  // A box-constrained model has no rows, so any row-name entry, here for row 1, is out of range.
  expect_error([&] { read_text("b\nLCB\nmin\n1\n0 0\n0\n1e30\n0 0\n1 0\n0 0\n0 0\n0\n1 1 r\n"); },
               "Invalid QPLIB index");
}

// Names the file gives may clash with each other or with default names left
// in place, but not with the default names they replace; the first fault
// validation meets, column by column, decides the message.
TEST(QplibReader, GivenNamesAgainstDefaultNames) {
  struct Case {
    const char* names;
    const char* col_bounds;  // the base bounds when null
    std::vector<std::string> variables, rows;
    const char* message;  // empty when the file reads
  };
  // Defaults x1..x3 and r1..r2 are in place first, and a given name may take a default only when
  // that default's owner is renamed too, as in swapping x1 and x2. A column named twice keeps its
  // last name, so 1 a then 1 x3 clashes with column 3 while 1 x3 then 1 a does not. Row names are
  // checked only against row names, so row 2 may be called x1.
  const Case cases[] = {
      {"1 1 x2\n0\n", nullptr, {}, {}, "Duplicate/empty variable name"},
      {"1 3 x1\n0\n", nullptr, {}, {}, "Duplicate/empty variable name"},
      {"2 1 a 1 x3\n0\n", nullptr, {}, {}, "Duplicate/empty variable name"},
      {"0\n1 1 r2\n", nullptr, {}, {}, "Duplicate/empty row name"},
      {"2 1 x2 2 y\n0\n", nullptr, {"x2", "y", "x3"}, {"r1", "r2"}, ""},
      {"2 1 x2 2 x1\n0\n", nullptr, {"x2", "x1", "x3"}, {"r1", "r2"}, ""},
      {"2 1 x3 1 a\n0\n", nullptr, {"a", "x2", "x3"}, {"r1", "r2"}, ""},
      {"3 1 x4 2 x0 3 x02\n0\n", nullptr, {"x4", "x0", "x02"}, {"r1", "r2"}, ""},
      {"0\n2 1 r2 2 x1\n", nullptr, {"x1", "x2", "x3"}, {"r2", "x1"}, ""},
      // Column 2 holds the second x2; column 3 has its bounds the wrong way.
      {"1 1 x2\n0\n", "0 1 3 5\n1e30 1 3 1\n", {}, {}, "Duplicate/empty variable name"},
      // Column 2 has its bounds the wrong way; column 3 holds the second x1.
      {"1 3 x1\n0\n", "0 1 2 5\n1e30 1 2 1\n", {}, {}, "Invalid bounds for x2"},
  };
  for (const auto& c : cases) {
    auto sections = base_sections();
    sections[kNames] = c.names;
    if (c.col_bounds != nullptr) sections[kColBounds] = c.col_bounds;
    // An empty message marks a file that must read; any other expects that error.
    if (*c.message != '\0') {
      expect_error([&] { read_text(join(sections)); }, c.message, c.names);
      continue;
    }
    const Model model = read_text(join(sections));
    EXPECT_EQ(model.variable_names, c.variables) << c.names;
    EXPECT_EQ(model.row_names, c.rows) << c.names;
  }
}

// A file of a few bytes may declare a model of millions of columns and rows
// (every value the default): reading it takes the memory of the model's own
// arrays, and little more.
TEST(QplibReader, DeclaredModelReadsWithinItsOwnSize) {
#ifdef PELMORIX_SANITIZED
  GTEST_SKIP() << "a sanitizer's allocator ends the process on a refused block";
#else
  constexpr std::size_t n = 300000, m = 300000;
  // Per column a name, c, d, two bounds, a kind and an offset of Q; per row
  // a name, two bounds and an offset of A.
  constexpr std::size_t kModelBytes =
      n * (sizeof(std::string) + 5 * sizeof(double) + sizeof(VarType)) +
      m * (sizeof(std::string) + 3 * sizeof(double));
  // The file declares 300000 columns and rows with every vector at its default and no entries, so
  // only the model's own arrays grow with the sizes.
  const std::string text = "big\nLCL\nmin\n" + std::to_string(n) + "\n" + std::to_string(m) +
                           "\n0 0\n0\n0\n1e30\n-1e30 0\n1e30 0\n0 0\n1e30 0\n0 0\n0 0\n0 0\n0\n0\n";
  // Reading runs under a ceiling of the model's bytes plus a quarter; an exception thrown in the
  // callable makes the outcome non-empty.
  const std::string outcome =
      testing::run_with_memory_limit(kModelBytes + kModelBytes / 4, [&] {
        const Model model = read_text(text);
        // The child reports through its outcome, not through expectations.
        if (model.c.size() != n || model.row_names.size() != m ||
            model.row_names[m - 1] != "r300000")
          throw std::runtime_error("model read wrongly");
      });
  EXPECT_EQ(outcome, "");
#endif
}

// The public QPLIB models read to the very models they have always read to,
// names and numbers bit for bit.
TEST(QplibReader, PublicModelsReadBitForBitAsBefore) {
  PELMORIX_REQUIRE_DATA();
  // Each public model file is pinned to a digest of the model it reads to; a changed name or
  // number shows as a different digest.
  const std::pair<const char*, std::uint64_t> pins[] = {
      {"qplib/QPLIB_8616.qplib", 0xe4250e2106960bdcULL},
      {"qplib/QPLIB_8938.qplib", 0x5d6d131f674d931bULL},
  };
  for (const auto& [file, digest] : pins)
    EXPECT_EQ(testing::model_digest(read_model((testing::data_dir() / file).string())), digest)
        << file;
}

}  // namespace
}  // namespace movarek
