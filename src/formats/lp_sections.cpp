/*
 * Turns the lines of LP sections into model data. The pieces share an LpBuild that holds the
 * model, the map from names to columns and the constraint triplets. A variable is created in any
 * section the first time it is mentioned. Constraints are collected across lines until a relation
 * has a right side, then become rows whose terms are moved to the left and constants to the right.
 * Bound lines and integer lists then adjust the columns that already exist or are created on the
 * spot.
 */
#include "formats/lp_sections.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "movarek/formats.hpp"
#include "model/excerpt.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

std::int64_t lp_variable_index(LpBuild& build, std::string_view name) {
  const auto found = build.variables.find(name);
  if (found != build.variables.end()) return found->second;
  // On first mention a new column is added, and its name is stored as an owned string key.
  const std::string key(name);
  const std::int64_t j = add_variable(build.model, key);
  build.variables.emplace(key, j);
  return j;
}

double parse_lp_number(const std::string& token) {
  const std::string word = to_upper(token);
  // The infinity words are matched in any letter case. Every other token must parse as a finite
  // number.
  if (word == "INF" || word == "+INF" || word == "INFINITY" || word == "+INFINITY") return kInf;
  if (word == "-INF" || word == "-INFINITY") return -kInf;
  return parse_finite_token(token);
}

// Scans at once, so complete() is already correct for a one-line constraint.
LpPendingConstraint::LpPendingConstraint(std::string text) : text_(std::move(text)) { rescan(); }

void LpPendingConstraint::add_line(std::string_view line) {
  // The joining space keeps the end of one line from fusing with the start of the next. For
  // example, "2" and "x" become "2 x".
  text_.push_back(' ');
  text_.append(line);
  rescan();
}

// Continues every search where the previous one stopped. The first colon
// moves the body start, so the relation search begins again after it (that
// happens at most once per constraint). The last character is looked at again
// because a '<' or '>' there may pair with an '=' that arrives later.
void LpPendingConstraint::rescan() {
  if (colon_ == std::string::npos) {
    colon_ = text_.find(':', colon_scanned_);
    if (colon_ != std::string::npos) {
      relation_ = {};
      relation_scanned_ = colon_ + 1;
    }
    colon_scanned_ = text_.size();
  }
  if (!relation_.found()) {
    relation_ = find_lp_relation(text_, relation_scanned_);
    if (!relation_.found()) {
      // The scan position never moves back, and an empty text leaves it at 0.
      relation_scanned_ = std::max(relation_scanned_, text_.empty() ? 0 : text_.size() - 1);
      complete_ = false;
      return;
    }
    right_scanned_ = relation_.end();
  }
  while (right_scanned_ < text_.size() && is_lp_blank(text_[right_scanned_])) ++right_scanned_;
  // A constraint is complete once a non-blank character follows the relation. "x + y >=" waits for
  // more, while "x + y >= 3" is complete.
  complete_ = right_scanned_ < text_.size();
}

void LpPendingConstraint::emit(LpBuild& build) {
  Model& model = build.model;
  const auto row = static_cast<std::int64_t>(model.row_names.size());
  const std::string_view text(text_);
  // The name is the trimmed text before the first colon, or "r" plus the row index when there is
  // no colon.
  const std::size_t body = colon_ == std::string::npos ? 0 : colon_ + 1;
  std::string name = colon_ == std::string::npos ? "r" + std::to_string(row)
                                                 : trim(std::string(text.substr(0, colon_)));
  LinearExpression left = parse_lp_expression(text.substr(body, relation_.pos - body));
  const LinearExpression right = parse_lp_expression(text.substr(relation_.end()));
  // Right-side terms move left with their sign flipped, and constants move right. "2x + 1 <= y +
  // 5" gives x: 2, y: -1 and rhs 5 - 1 = 4.
  for (const auto& [variable, value] : right.terms) left.terms[variable] -= value;
  const double rhs = right.constant - left.constant;

  model.row_names.push_back(std::move(name));
  // "<=" gives [-inf, rhs], ">=" gives [rhs, inf] and "=" gives [rhs, rhs].
  model.row_lower.push_back(relation_.op == "<=" ? -kInf : rhs);
  model.row_upper.push_back(relation_.op == ">=" ? kInf : rhs);
  // Terms whose coefficients cancelled still add a triplet with value 0 and still create their
  // variable.
  for (const auto& [variable, value] : left.terms)
    build.triplets.push_back({row, lp_variable_index(build, variable), value});
  *this = LpPendingConstraint();
}

bool parse_lp_constraint(LpBuild& build, std::string text) {
  LpPendingConstraint pending(std::move(text));
  // Returns false and adds no row when the text has no relation with a non-blank right side.
  if (!pending.complete()) return false;
  pending.emit(build);
  return true;
}

void read_lp_bound(LpBuild& build, const std::string& line) {
  Model& model = build.model;
  if (const auto free_name = lp_free_bound_name(line)) {
    const std::int64_t j = lp_variable_index(build, *free_name);
    model.col_lower[j] = -kInf;
    model.col_upper[j] = kInf;
    return;
  }
  // Split at every relation, keeping the relations; the text after the last
  // relation counts only when it is not empty.
  std::vector<std::string> parts;
  std::size_t pos = 0;
  for (LpRelation r = find_lp_relation(line); r.found(); r = find_lp_relation(line, pos)) {
    parts.push_back(trim(line.substr(pos, r.pos - pos)));
    parts.emplace_back(r.op);
    pos = r.end();
  }
  // "x >= 2" splits into three parts and "0 <= x <= 4" into five. "x" with no relation gives one
  // part, which is rejected below.
  if (pos < line.size() || parts.empty()) parts.push_back(trim(line.substr(pos)));

  if (parts.size() == 5) {
    if (parts[1] != "<=" || parts[3] != "<=")
      throw std::runtime_error("Unsupported LP bound: " + excerpt(line));
    const std::int64_t j = lp_variable_index(build, parts[2]);
    model.col_lower[j] = parse_lp_number(parts[0]);
    model.col_upper[j] = parse_lp_number(parts[4]);
    return;
  }
  if (parts.size() != 3) throw std::runtime_error("Unsupported LP bound: " + excerpt(line));
  // The left part is taken as the variable only when it is a name other than "INF" in any case.
  // "inf >= x" therefore reads x as the variable.
  const bool on_left = is_lp_name(parts[0]) && to_upper(parts[0]) != "INF";
  const std::int64_t j = lp_variable_index(build, on_left ? parts[0] : parts[2]);
  const double value = parse_lp_number(on_left ? parts[2] : parts[0]);
  const std::string& op = parts[1];
  if (op == "=") {
    model.col_lower[j] = value;
    model.col_upper[j] = value;
  } else if ((op == "<=") == on_left) {
    model.col_upper[j] = value;
  } else {
    model.col_lower[j] = value;
  }
}

void mark_lp_integers(LpBuild& build, const std::string& line, VarType kind) {
  Model& model = build.model;
  for (const std::string& token : split_tokens(line)) {
    const std::int64_t j = lp_variable_index(build, token);
    model.var_types[j] = kind;
    // Binary columns are clipped into [0, 1] in the same way as the JSON reader's binary type.
    if (kind != VarType::binary) continue;
    model.col_lower[j] = model.col_lower[j] > 0.0 ? model.col_lower[j] : 0.0;
    model.col_upper[j] = std::min(model.col_upper[j], 1.0);
  }
}

}  // namespace movarek
