// Lexical layer of the LP text format: the token classes of expressions, the
// relation search and the name and free-bound shapes of bound lines.
//
// Every scan here is a single forward pass with no recursion and no
// backtracking, so a token or a line of any length costs time linear in its
// length and a fixed amount of stack.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace movarek {

// Summed coefficients of one linear expression. Terms are ordered by the
// unsigned bytes of their names (shorter prefix first); a name whose
// coefficients cancel stays with 0. `constant` sums the signed numbers that
// stand alone (not followed by a name).
struct LinearExpression {
  std::map<std::string, double> terms;
  double constant = 0.0;
};

// Where a relation starts in a text and which one it is.
struct LpRelation {
  std::size_t pos = std::string_view::npos;
  std::string_view op;  // "<=", ">=" or "=", empty when none was found
  bool found() const { return pos != std::string_view::npos; }
  std::size_t end() const { return pos + op.size(); }
};

// The blanks that trim() removes: space, tab, line feed and carriage return.
inline bool is_lp_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// The leftmost place at or after `from` where "<=", ">=" or "=" begins; at one
// place "<=" and ">=" win over "=". Not found when there is none.
LpRelation find_lp_relation(std::string_view text, std::size_t from = 0);

// True when the whole text is one name: an ASCII letter or '_' followed by
// letters, digits, '_' and '.'. The empty text is no name.
bool is_lp_name(std::string_view text);

// For a bound line of the shape <name><whitespace>free (any letter case of
// "free", whitespace as the C locale's isspace, nothing else on the line)
// returns the name; otherwise nothing.
std::optional<std::string_view> lp_free_bound_name(std::string_view line);

// Parses a sum of terms: an optional sign (required after the first term),
// then a number, a name, or a number directly followed by a name (its
// coefficient). A blank text gives no terms and constant 0. Numbers go through
// parse_finite_token and so are always finite. Throws "Unsupported LP
// expression: " + the unread rest (from right after the last token read) at a
// character no token can start, "Missing sign in LP expression", "Dangling
// sign" and "Invalid linear term".
LinearExpression parse_lp_expression(std::string_view text);

}  // namespace movarek
