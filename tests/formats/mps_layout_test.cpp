/*
 * Checks the fixed-column MPS line detectors for rows lines, column entries and bounds lines. Each
 * detector either accepts a line as fixed format and replaces the whitespace-split words with
 * fields cut at set columns, or refuses and leaves the words untouched. place builds each case
 * line by putting text at 1-based columns, so each field's start column can be read off the table.
 * A name with a space such as "my row" stays one field only under fixed reading.
 */
#include "formats/mps_layout.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "formats/parse_helpers.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

enum class Kind { rows, entry, bounds };

// Text placed at 1-based columns, spaces between.
struct Placed {
  int column;
  const char* text;
};

// resize pads with spaces up to column - 1 before each part. It would cut text if a part started
// left of the current end, so parts must come in column order.
std::string place(std::initializer_list<Placed> parts) {
  std::string line;
  for (const auto& part : parts) {
    line.resize(static_cast<std::size_t>(part.column - 1), ' ');
    line += part.text;
  }
  return line;
}

struct Case {
  Kind kind;
  std::string line;
  bool fixed;
  std::vector<std::string> words;  // the fields when fixed
};

// A rows line is fixed with its kind in column 2, its name from column 5 and nothing past column
// 12. An entry needs at least 35 characters and a number in its value field. A bounds line with a
// blank set field gets DEFAULT when no set is known.
const Case kCases[] = {
    {Kind::rows, place({{2, "E"}, {5, "my row"}}), true, {"E", "my row"}},
    {Kind::rows, place({{2, "N"}, {5, "COST"}}), true, {"N", "COST"}},
    {Kind::rows, place({{3, "N"}, {5, "OBJ.FUNC"}}), false, {}},         // kind in column 3
    {Kind::rows, place({{2, "E"}, {5, "ROW1"}, {17, "x"}}), false, {}},  // text past column 12
    {Kind::rows, place({{2, "E"}, {4, ""}}), false, {}},                 // too short
    {Kind::rows, "\tE  ROW1", false, {}},                                // not a space first
    {Kind::entry,
     place({{5, "COL 1"}, {15, "ROW 1"}, {30, "1.5"}, {40, "ROW 2"}, {57, "-2D0"}}),
     true,
     {"COL 1", "ROW 1", "1.5", "ROW 2", "-2D0"}},
    {Kind::entry,
     place({{15, "ROW 1"}, {30, "1.5"}, {40, "ROW 2"}, {57, "-2.0"}}),
     true,
     {"ROW 1", "1.5", "ROW 2", "-2.0"}},  // blank name field: continues the last column
    {Kind::entry,
     place({{5, "COL 1"}, {15, "ROW 1"}, {30, "1.5"}, {40, "ROW 2"}}),
     true,
     {"COL 1", "ROW 1", "1.5", "ROW 2", ""}},  // second value missing
    {Kind::entry, place({{5, "C1"}, {15, "R1"}, {35, "1."}}), true, {"C1", "R1", "1."}},
    {Kind::entry, place({{5, "C1"}, {15, "R1"}, {34, "1."}}), false, {}},      // 35 characters only
    {Kind::entry, place({{5, "C1"}, {15, "R1"}, {31, "INTORG"}}), false, {}},  // not a number
    {Kind::entry, place({{5, "MARK0000"}, {15, "'MARKER'"}, {40, "'INTORG'"}}), false, {}},
    {Kind::entry, place({{5, "C1"}, {15, "R1"}, {30, "1.5"}, {38, "R2"}, {50, "3"}}), false, {}},
    {Kind::entry, place({{5, "C1"}, {15, "R1"}, {23, "x"}, {35, "1."}}), false, {}},
    {Kind::entry, place({{35, "1."}}), false, {}},  // no row field
    {Kind::bounds,
     place({{2, "UP"}, {15, "BIN2"}, {27, "2500.00000"}}),
     true,
     {"UP", "DEFAULT", "BIN2", "2500.00000"}},
    {Kind::bounds, place({{2, "FR"}, {5, "BND 1"}, {15, "X 1"}}), false, {}},       // 17 characters
    {Kind::bounds, place({{2, "FR"}, {5, "BND 1"}, {15, "FREE COL"}}), false, {}},  // 5 words
    {Kind::bounds, place({{2, "FR"}, {15, "FREE COL"}}), true, {"FR", "DEFAULT", "FREE COL"}},
    {Kind::bounds,
     place({{2, "FR"}, {5, "BND1"}, {15, "FREECOLS"}}),
     true,
     {"FR", "BND1", "FREECOLS"}},
    {Kind::bounds,
     place({{2, "MI"}, {15, "LONGNAME"}, {25, ""}}),
     true,
     {"MI", "DEFAULT", "LONGNAME"}},
    {Kind::bounds, place({{2, "UPX"}, {15, "BIN2"}, {27, "25"}}), false, {}},  // column 4
    {Kind::bounds, place({{2, "UP"}, {5, "BND1"}, {15, "BIN1"}, {27, "200"}}), false, {}},
};

TEST(MpsLayout, FixedColumnsOrFreeWords) {
  for (const auto& c : kCases) {
    const std::string& line = c.line;
    std::vector<std::string_view> words;
    split_views(line, words);
    const std::vector<std::string_view> free_words = words;
    bool fixed = false;
    switch (c.kind) {
      case Kind::rows:
        fixed = fixed_rows_line(line, words);
        break;
      case Kind::entry: {
        CheckedNumber checked;
        // checked receives the word the detector read as a number and its value.
        fixed = fixed_entry_line(line, words, &checked);
        // The number the test read is one of the words, read as the readers read it.
        if (fixed) {
          EXPECT_NE(std::find(words.begin(), words.end(), checked.word), words.end()) << c.line;
          EXPECT_EQ(checked.value, parse_finite_view(checked.word)) << c.line;
        }
        break;
      }
      case Kind::bounds:
        fixed = fixed_bounds_line(line, "", words);
        break;
    }
    EXPECT_EQ(fixed, c.fixed) << c.line;
    if (c.fixed)
      EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words) << c.line;
    else
      EXPECT_EQ(words, free_words) << c.line;
  }
}

// A blank set field takes the set name passed in, here BND1, rather than DEFAULT.
TEST(MpsLayout, BlankBoundSetFieldTakesTheKnownSet) {
  const std::string line = " LO           X          -1";
  std::vector<std::string_view> words;
  split_views(line, words);
  ASSERT_TRUE(fixed_bounds_line(line, "BND1", words));
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()),
            (std::vector<std::string>{"LO", "BND1", "X", "-1"}));
}

}  // namespace
}  // namespace movarek
