// Reading MPS data lines by column position, in the classic fixed layout
// whose name fields may hold spaces.
#pragma once

#include <string_view>
#include <vector>

namespace movarek {

// Each test looks at one raw line (without its line feed) of its section.
// When the line lines up with the fixed layout, words becomes its trimmed
// fields (views into line, or into bounds_set, or the literal "DEFAULT") and
// the result is true; otherwise words keeps the free words it came with and
// the result is false. Columns are counted from 1.

// ROWS: [column 2, columns 5-12].
bool fixed_rows_line(std::string_view line, std::vector<std::string_view>& words);

// A number field the layout test has already read: the word (a view into
// the line) and its parse_finite_view value.
struct CheckedNumber {
  std::string_view word;
  double value = 0.0;
};

// COLUMNS, RHS and RANGES: [5-12, 15-22, 25-36] and optionally [40-47, 50-61];
// an empty first field is dropped. On true, `checked` (when given) holds the
// field 25-36, which the test reads as a number.
bool fixed_entry_line(std::string_view line, std::vector<std::string_view>& words,
                      CheckedNumber* checked = nullptr);

// BOUNDS: [2-3, set name, 15-22] and the value 25-36 when present; a blank
// set field stands for bounds_set, or "DEFAULT" while that is empty.
bool fixed_bounds_line(std::string_view line, std::string_view bounds_set,
                       std::vector<std::string_view>& words);

}  // namespace movarek
