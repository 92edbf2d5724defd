/*
 * Splits the text of LP expressions into sign, number and name tokens using ASCII character
 * classes only. parse_lp_expression then folds these tokens into a map of summed coefficients plus
 * a constant, requiring a sign between terms. Relations, single names and "name free" bound lines
 * are recognized here for the section readers, in one forward scan each.
 */
#include "formats/lp_scanner.hpp"

#include <stdexcept>
#include <vector>

#include "movarek/formats.hpp"
#include "model/excerpt.hpp"

namespace movarek {

namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_letter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
bool is_name_start(char ch) { return is_letter(ch) || ch == '_'; }
// '.' and digits may continue a name but cannot start one.
bool is_name_char(char ch) { return is_name_start(ch) || is_digit(ch) || ch == '.'; }

// The C locale's isspace set, which separates tokens.
bool is_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

std::size_t skip_digits(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  return pos;
}

// End of the name that starts at pos (pos itself when none starts there).
std::size_t name_end(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || !is_name_start(text[pos])) return pos;
  ++pos;
  while (pos < text.size() && is_name_char(text[pos])) ++pos;
  return pos;
}

// End of the unsigned number that starts at pos: digits with an optional
// point and fraction, or a point and digits, then an exponent only when at
// least one digit follows the letter and its optional sign.
std::size_t number_end(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  // "3." and "3.25" are numbers. ".5" needs a digit after the point, so "." alone is no number.
  if (end < text.size() && is_digit(text[end])) {
    end = skip_digits(text, end);
    if (end < text.size() && text[end] == '.') end = skip_digits(text, end + 1);
  } else if (end + 1 < text.size() && text[end] == '.' && is_digit(text[end + 1])) {
    end = skip_digits(text, end + 1);
  } else {
    return pos;
  }
  // An exponent needs digits. "2e" therefore ends before the 'e' and tokenizes as the number 2
  // followed by the name "e", which parse_lp_expression reads as coefficient 2 of e.
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    std::size_t exponent = end + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t digits_end = skip_digits(text, exponent);
    if (digits_end > exponent) end = digits_end;
  }
  return end;
}

enum class TokenKind { sign, number, name };

struct Token {
  TokenKind kind;
  std::string_view text;
};

// Splits the expression into signs, numbers and names.
std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  while (true) {
    std::size_t probe = pos;
    while (probe < text.size() && is_lp_blank(text[probe])) ++probe;
    // Stops as soon as the rest of the text is blank.
    if (probe == text.size()) return tokens;
    std::size_t start = pos;
    while (start < text.size() && is_space(text[start])) ++start;
    std::size_t end = start;
    TokenKind kind = TokenKind::sign;
    // A sign is always a single character, so "+-x" yields two sign tokens. The parser then
    // rejects this as "Invalid linear term".
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) {
      end = start + 1;
    } else if ((end = number_end(text, start)) > start) {
      kind = TokenKind::number;
    } else if ((end = name_end(text, start)) > start) {
      kind = TokenKind::name;
    } else {
      // The message quotes the text starting right after the last token that was read.
      throw std::runtime_error("Unsupported LP expression: " + excerpt(text.substr(pos)));
    }
    tokens.push_back({kind, text.substr(start, end - start)});
    pos = end;
  }
}

}  // namespace

LpRelation find_lp_relation(std::string_view text, std::size_t from) {
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    const char ch = text[pos];
    // A '=' met first is returned as "=", so "=<" is read as "=". When '<' or '>' comes directly
    // before the '=', the scan reaches it first and returns "<=" or ">=".
    if (ch == '=') return {pos, "="};
    if ((ch == '<' || ch == '>') && pos + 1 < text.size() && text[pos + 1] == '=')
      return {pos, ch == '<' ? "<=" : ">="};
  }
  return {};
}

bool is_lp_name(std::string_view text) {
  return !text.empty() && name_end(text, 0) == text.size();
}

std::optional<std::string_view> lp_free_bound_name(std::string_view line) {
  const std::size_t end = name_end(line, 0);
  // The name must begin at the first character of the line.
  if (end == 0) return std::nullopt;
  std::size_t pos = end;
  while (pos < line.size() && is_space(line[pos])) ++pos;
  // At least one whitespace character must separate the name from the four characters that follow.
  // "x free" gives "x", while "x free y" gives nothing.
  if (pos == end || line.size() - pos != 4) return std::nullopt;
  if (to_upper(std::string(line.substr(pos))) != "FREE") return std::nullopt;
  return line.substr(0, end);
}

LinearExpression parse_lp_expression(std::string_view text) {
  const std::vector<Token> tokens = tokenize(text);
  LinearExpression result;
  bool first = true;
  std::size_t i = 0;
  while (i < tokens.size()) {
    double sign = 1.0;
    // For example, "3 x - y + 2" gives the terms x: 3 and y: -1 with constant 2.
    if (tokens[i].kind == TokenKind::sign) {
      sign = tokens[i].text == "-" ? -1.0 : 1.0;
      ++i;
    } else if (!first) {
      // Two terms with no sign between them, as in "2 3 x", stop here.
      throw std::runtime_error("Missing sign in LP expression");
    }
    if (i == tokens.size()) throw std::runtime_error("Dangling sign");
    const Token& token = tokens[i];
    if (token.kind == TokenKind::number) {
      const double value = parse_finite_token(std::string(token.text));
      ++i;
      // A number followed by a name is that name's coefficient. Otherwise the number is added,
      // signed, to the constant.
      if (i < tokens.size() && tokens[i].kind == TokenKind::name) {
        result.terms[std::string(tokens[i].text)] += sign * value;
        ++i;
      } else {
        result.constant += sign * value;
      }
    } else if (token.kind == TokenKind::name) {
      result.terms[std::string(token.text)] += sign;
      ++i;
    } else {
      throw std::runtime_error("Invalid linear term");
    }
    first = false;
  }
  return result;
}

}  // namespace movarek
