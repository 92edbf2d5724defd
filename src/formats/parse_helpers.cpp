#include "formats/parse_helpers.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "movarek/formats.hpp"

namespace movarek {

namespace {

// The Fortran exponent letter: 1.5D+03 is 1.5e+03.
void replace_fortran_exponent(std::string& text) {
  for (char& ch : text)
    if (ch == 'D' || ch == 'd') ch = 'e';
}

NumberCheck convert(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const int saved = errno;
  errno = 0;
  const double v = std::strtod(begin, &end);
  const bool range_error = errno == ERANGE;
  errno = saved;
  if (end == begin) return NumberCheck::nothing_converted;
  if (range_error) return NumberCheck::out_of_range;
  if (end != begin + text.size() || !(std::fabs(v) <= std::numeric_limits<double>::max()))
    return NumberCheck::not_finite;
  value = v;
  return NumberCheck::ok;
}

}  // namespace

std::string_view trim_view(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_blank(text[first])) ++first;
  while (last > first && is_blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

void split_views(std::string_view line, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t k = 0;
  const std::size_t size = line.size();
  while (k < size) {
    while (k < size && is_token_space(line[k])) ++k;
    const std::size_t start = k;
    while (k < size && !is_token_space(line[k])) ++k;
    if (k > start) words.push_back(line.substr(start, k - start));
  }
}

NumberCheck check_finite_token(std::string_view token, double& value) {
  // One reused buffer per thread keeps the readers' inner loop free of
  // allocations.
  thread_local std::string text;
  text.assign(token);
  replace_fortran_exponent(text);
  return convert(text, value);
}

double parse_finite_view(std::string_view token) {
  double value = 0.0;
  switch (check_finite_token(token, value)) {
    case NumberCheck::ok:
      return value;
    case NumberCheck::nothing_converted:
      throw std::invalid_argument("stod");
    case NumberCheck::out_of_range:
      throw std::out_of_range("stod");
    case NumberCheck::not_finite:
      break;
  }
  std::string text(token);
  replace_fortran_exponent(text);
  throw std::runtime_error("Invalid finite number: " + text);
}

double parse_finite_token(std::string token) { return parse_finite_view(token); }

std::string to_upper(std::string text) {
  for (char& ch : text)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return text;
}

std::string trim(const std::string& text) { return std::string(trim_view(text)); }

std::vector<std::string> split_tokens(const std::string& line) {
  std::vector<std::string_view> views;
  split_views(line, views);
  return {views.begin(), views.end()};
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

void finalize_model(Model& model) {
  const double sense = model.sense;
  for (double& v : model.c) v *= sense;
  for (double& v : model.d) v *= sense;
  for (double& v : model.Q.values) v *= sense;
  model.offset *= sense;
  model.validate();
}

}  // namespace movarek
