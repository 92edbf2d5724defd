// What the data lines of the LP format's sections do to the model under
// construction: constraint rows (collected over several lines when needed),
// bound lines and integrality marks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/lp_scanner.hpp"
#include "movarek/model.hpp"
#include "movarek/sparse.hpp"

namespace movarek {

// The working state of one LP read. Columns are created on their first
// mention; `variables` orders names by their unsigned bytes.
struct LpBuild {
  Model model;
  std::vector<Entry> triplets;  // coefficients of A as (row, column, value)
  std::map<std::string, std::int64_t, std::less<>> variables;
};

// The column of `name`, appended with add_variable on its first mention.
std::int64_t lp_variable_index(LpBuild& build, std::string_view name);

// A bound value: INF, +INF, INFINITY, +INFINITY (any letter case) give
// +infinity, -INF and -INFINITY give -infinity; anything else must be a
// finite number (parse_finite_token, on the token as written).
double parse_lp_number(const std::string& token);

// Constraint text collected line by line until it holds a relation with a
// non-blank right side. Each added piece is scanned once, so collecting a
// constraint over many lines stays linear in its length.
class LpPendingConstraint {
 public:
  LpPendingConstraint() = default;
  explicit LpPendingConstraint(std::string text);

  // Appends one space and the line.
  void add_line(std::string_view line);
  bool empty() const { return text_.empty(); }
  // True once the body (the text after the first colon, or all of it) holds a
  // relation followed by something other than blanks.
  bool complete() const { return complete_; }
  // Appends the row of a complete constraint to the build and empties the
  // text. The row is named by the text before the first colon (trimmed), else
  // "r" + its 0-based index; "<=" gives [-inf, rhs], ">=" [rhs, +inf], "=" [rhs,
  // rhs], with the right side's terms moved to the left. Expression errors
  // propagate and leave the build without the row.
  void emit(LpBuild& build);

 private:
  void rescan();

  std::string text_;
  std::size_t colon_ = std::string::npos;
  std::size_t colon_scanned_ = 0;     // no colon before this offset
  LpRelation relation_;
  std::size_t relation_scanned_ = 0;  // no relation starts in the body before this offset
  std::size_t right_scanned_ = 0;     // only blanks between the relation and this offset
  bool complete_ = false;
};

// One-shot form: appends the row and returns true when `text` is a complete
// constraint; returns false and changes nothing otherwise.
bool parse_lp_constraint(LpBuild& build, std::string text);

// A prepared line of the bounds section: "<name> free", a three-part line
// (name and value on either side of "<=", ">=" or "=") or a five-part line
// "<value> <= <name> <= <value>". Anything else throws "Unsupported LP bound: "
// + the line. Only the bounds the line names change.
void read_lp_bound(LpBuild& build, const std::string& line);

// A prepared line of an integrality section: every whitespace-separated name
// gets the kind; binary also clips the bounds into [0, 1].
void mark_lp_integers(LpBuild& build, const std::string& line, VarType kind);

}  // namespace movarek
