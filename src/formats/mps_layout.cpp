#include "formats/mps_layout.hpp"

#include "formats/parse_helpers.hpp"

namespace movarek {

namespace {

// The trimmed text of columns from..to (1-based, inclusive), as far as the
// line reaches; to = 0 means "to the end of the line".
std::string_view field(std::string_view line, std::size_t from, std::size_t to = 0) {
  if (from > line.size()) return {};
  const std::size_t count = to == 0 ? std::string_view::npos : to - from + 1;
  return trim_view(line.substr(from - 1, count));
}

bool blank(std::string_view line, std::size_t from, std::size_t to = 0) {
  return field(line, from, to).empty();
}

}  // namespace

bool fixed_rows_line(std::string_view line, std::vector<std::string_view>& words) {
  if (line.size() <= 4 || line[0] != ' ' || !blank(line, 3, 4) || !blank(line, 13)) return false;
  const std::string_view name = field(line, 5, 12);
  if (name.empty()) return false;
  words.assign({field(line, 2, 2), name});
  return true;
}

bool fixed_entry_line(std::string_view line, std::vector<std::string_view>& words,
                      CheckedNumber* checked) {
  if (line.size() <= 35 || line[0] != ' ' || !blank(line, 13, 14) || !blank(line, 23, 24) ||
      !blank(line, 37, 39))
    return false;
  const std::string_view row = field(line, 15, 22);
  if (row.empty()) return false;
  double number = 0.0;
  const std::string_view value = field(line, 25, 36);
  if (check_finite_token(value, number) != NumberCheck::ok) return false;
  if (checked != nullptr) *checked = {value, number};

  words.assign({field(line, 5, 12), row, value});
  const std::string_view second_row = field(line, 40, 47);
  if (line.size() > 39 && !second_row.empty()) {
    words.push_back(second_row);
    // A missing second value stays an empty word, which fails as a number.
    words.push_back(line.size() > 49 ? field(line, 50, 61) : std::string_view{});
  }
  // A blank name field continues the last column, or gives a right-hand side
  // without a set name.
  if (words.front().empty()) words.erase(words.begin());
  return true;
}

bool fixed_bounds_line(std::string_view line, std::string_view bounds_set,
                       std::vector<std::string_view>& words) {
  if (words.size() > 3 || line.size() <= 21 || !(line[0] == ' ' || line[0] == '\t') ||
      !blank(line, 4, 4) || !blank(line, 13, 14) || !blank(line, 23, 24))
    return false;
  const std::string_view column = field(line, 15, 22);
  if (column.empty()) return false;
  std::string_view set = field(line, 5, 12);
  if (set.empty()) set = bounds_set.empty() ? std::string_view("DEFAULT") : bounds_set;
  const std::string_view value = line.size() > 24 ? field(line, 25, 36) : std::string_view{};
  words.assign({field(line, 2, 3), set, column});
  if (!value.empty()) words.push_back(value);
  return true;
}

}  // namespace movarek
