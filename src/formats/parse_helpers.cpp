#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "movarek/formats.hpp"

namespace movarek {

namespace {

bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// The set formatted stream extraction skips in the "C" locale.
bool is_space(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

}  // namespace

void finalize_model(Model& model) {
  const double s = model.sense;
  for (double& v : model.c) v *= s;
  for (double& v : model.d) v *= s;
  for (double& v : model.Q.values) v *= s;
  model.offset *= s;
  model.validate();
}

std::string to_upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

std::string trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

void set_objective_sense(Model& model, std::string keyword) {
  keyword = to_upper(std::move(keyword));
  if (keyword == "MIN" || keyword == "MINIMIZE")
    model.sense = 1.0;
  else if (keyword == "MAX" || keyword == "MAXIMIZE")
    model.sense = -1.0;
  else
    throw std::runtime_error("Unknown objective sense");
}

std::vector<std::string> split_tokens(const std::string& line) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

double parse_finite_token(std::string token) {
  for (char& ch : token)
    if (ch == 'D' || ch == 'd') ch = 'e';
  std::size_t used = 0;
  const double value = std::stod(token, &used);  // throws invalid_argument / out_of_range "stod"
  if (used != token.size() || !std::isfinite(value))
    throw std::runtime_error("Invalid finite number: " + token);
  return value;
}

std::int64_t add_variable(Model& model, const std::string& name) {
  const auto index = static_cast<std::int64_t>(model.c.size());
  model.variable_names.push_back(name);
  model.c.push_back(0.0);
  model.d.push_back(0.0);
  model.col_lower.push_back(0.0);
  model.col_upper.push_back(std::numeric_limits<double>::infinity());
  model.var_types.push_back(VarType::continuous);
  return index;
}

}  // namespace movarek
