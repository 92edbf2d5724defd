#include "formats/parse_helpers.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "model/excerpt.hpp"
#include "model/validation.hpp"
#include "movarek/formats.hpp"

namespace movarek {

namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The length of the decimal number that starts text: an optional sign,
// digits with an optional point (one digit at least), then an optional
// exponent whose letter is e, E or the Fortran D or d (1.5D+03 is 1.5e+03),
// with an optional sign and one digit at least. 0 when none starts there.
// Stores where the exponent letter is (npos without exponent).
std::size_t decimal_length(std::string_view text, std::size_t& exponent) {
  exponent = std::string_view::npos;
  std::size_t k = 0;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
  std::size_t digits = 0;
  for (; k < text.size() && is_digit(text[k]); ++k) ++digits;
  if (k < text.size() && text[k] == '.')
    for (++k; k < text.size() && is_digit(text[k]); ++k) ++digits;
  if (digits == 0) return 0;
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E' || text[k] == 'd' || text[k] == 'D')) {
    std::size_t e = k + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    const std::size_t first_digit = e;
    while (e < text.size() && is_digit(text[e])) ++e;
    if (e > first_digit) {
      exponent = k;
      k = e;
    }
  }
  return k;
}

// The value of a decimal number (exponent: where its exponent letter is)
// when the shortest path gives the very double strtod gives without a range
// error: a correctly rounded normal number, or a zero written with zero
// digits only. Nothing otherwise, and strtod decides.
std::optional<double> shortcut(std::string_view number, std::size_t exponent) {
  char buffer[64];
  if (number.size() >= sizeof buffer) return std::nullopt;
  std::size_t size = 0;
  bool zero_digits = true;
  for (std::size_t k = 0; k < number.size(); ++k) {
    const char ch = number[k];
    if (k == 0 && ch == '+') continue;  // strtod's plus sign, which from_chars refuses
    if (k == exponent) {
      buffer[size++] = 'e';
      continue;
    }
    if (exponent == std::string_view::npos || k < exponent)
      zero_digits = zero_digits && (ch == '0' || ch == '.' || ch == '-' || ch == '+');
    buffer[size++] = ch;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(buffer, buffer + size, value);
  if (error != std::errc() || end != buffer + size) return std::nullopt;
  if (value == 0.0 ? !zero_digits : !(std::fabs(value) >= std::numeric_limits<double>::min()))
    return std::nullopt;
  return value;
}

// The value of a decimal number (exponent: where its exponent letter is)
// whose digits, leading zeros left aside, are at most 19 and make a whole
// number m <= 2^53, and whose power of ten p lies within [-22, 22]: m and
// 10^|p| are then doubles exactly, so one multiplication or division by
// 10^|p| rounds the exact value once, to the very double a correctly
// rounding strtod gives (always a normal number or zero). Nothing otherwise.
std::optional<double> exact_quotient(std::string_view number, std::size_t exponent) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const std::size_t end = exponent == std::string_view::npos ? number.size() : exponent;
  std::size_t k = 0;
  const bool negative = number[0] == '-';
  if (number[0] == '+' || number[0] == '-') ++k;
  std::uint64_t mantissa = 0;
  int digits = 0;
  long power = 0;
  bool fraction = false;
  for (; k < end; ++k) {
    const char ch = number[k];
    if (ch == '.') {
      fraction = true;
      continue;
    }
    if (fraction) --power;
    if (mantissa == 0 && ch == '0') continue;
    if (++digits > 19) return std::nullopt;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  if (exponent != std::string_view::npos) {
    k = exponent + 1;
    const bool below = number[k] == '-';
    if (number[k] == '+' || number[k] == '-') ++k;
    long shift = 0;
    for (; k < number.size(); ++k)
      if (shift < 100000) shift = shift * 10 + (number[k] - '0');
    power += below ? -shift : shift;
  }
  if (mantissa == 0) return negative ? -0.0 : 0.0;
  if (mantissa > (std::uint64_t{1} << 53) || power < -22 || power > 22) return std::nullopt;
  const double whole = static_cast<double>(mantissa);
  const double value = power < 0 ? whole / kPowers[-power] : whole * kPowers[power];
  return negative ? -value : value;
}

// Only decimal numbers are read: the standard conversion would also take
// hexadecimal forms (0x10 as 16), infinities and NaN.
NumberCheck convert(std::string_view token, double& value) {
  std::size_t start = 0;
  while (start < token.size() && is_token_space(token[start])) ++start;
  std::size_t exponent = std::string_view::npos;
  const std::size_t length = decimal_length(token.substr(start), exponent);
  // One reused buffer per thread keeps the readers' inner loop free of
  // allocations.
  thread_local std::string text;
  if (length == 0) {
    // Nothing decimal: a word the standard conversion reads (inf, nan) is
    // a number that is not finite, anything else no number at all.
    text.assign(token);
    char* end = nullptr;
    const int saved = errno;
    std::strtod(text.c_str(), &end);
    errno = saved;
    return end == text.c_str() ? NumberCheck::nothing_converted : NumberCheck::not_finite;
  }
  const std::string_view number = token.substr(start, length);
  std::optional<double> fast = exact_quotient(number, exponent);
  if (!fast) fast = shortcut(number, exponent);
  if (fast) {
    if (start + length != token.size()) return NumberCheck::not_finite;
    value = *fast;
    return NumberCheck::ok;
  }
  text.assign(token.substr(start, length));
  if (exponent != std::string_view::npos) text[exponent] = 'e';
  const int saved = errno;
  errno = 0;
  const double v = std::strtod(text.c_str(), nullptr);
  const bool range_error = errno == ERANGE;
  errno = saved;
  if (range_error) return NumberCheck::out_of_range;
  if (start + length != token.size()) return NumberCheck::not_finite;
  value = v;
  return NumberCheck::ok;
}

[[noreturn]] void line_too_long() {
  throw std::runtime_error("Line longer than " + std::to_string(kModelLineLimit) + " bytes");
}

}  // namespace

std::string_view trim_view(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_blank(text[first])) ++first;
  while (last > first && is_blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool read_model_line(std::istream& input, std::string& line) {
  line.clear();
  bool started = false;
  char chunk[4096];
  for (;;) {
    input.getline(chunk, sizeof chunk);
    const auto got = static_cast<std::size_t>(input.gcount());
    if (input.fail() && !input.eof() && !input.bad()) {
      // The chunk filled before a line feed came: the line goes on.
      input.clear();
      line.append(chunk, got);
      started = true;
      if (line.size() > kModelLineLimit) line_too_long();
      continue;
    }
    if (input.fail()) return started;  // nothing more to read
    // A line feed was extracted (and counted), or the input ended after got bytes.
    line.append(chunk, input.eof() ? got : got - 1);
    if (line.size() > kModelLineLimit) line_too_long();
    return true;
  }
}

std::size_t remaining_bytes(std::istream& input) {
  std::streambuf* buffer = input.rdbuf();
  if (buffer == nullptr) return 0;
  const auto here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
  if (here == std::streampos(-1)) return 0;
  const auto end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
  buffer->pubseekpos(here, std::ios::in);
  if (end == std::streampos(-1) || end < here) return 0;
  return static_cast<std::size_t>(end - here);
}

ModelLines::ModelLines(std::istream& input) : input_(input), block_(std::size_t{1} << 20) {}

bool ModelLines::refill() {
  if (ended_) return false;
  input_.read(block_.data(), static_cast<std::streamsize>(block_.size()));
  begin_ = 0;
  end_ = static_cast<std::size_t>(input_.gcount());
  if (!input_) ended_ = true;  // end of input, or a read error: no more lines either way
  return end_ > 0;
}

bool ModelLines::next(std::string_view& line) {
  joined_.clear();
  bool started = false;
  for (;;) {
    const char* from = block_.data() + begin_;
    const auto* feed = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
    if (feed != nullptr) {
      const auto length = static_cast<std::size_t>(feed - from);
      begin_ += length + 1;
      if (!started) {
        if (length > kModelLineLimit) line_too_long();
        line = std::string_view(from, length);
        return true;
      }
      joined_.append(from, length);
      if (joined_.size() > kModelLineLimit) line_too_long();
      line = joined_;
      return true;
    }
    // The line goes on past this block (or the input ends within it).
    if (end_ > begin_) {
      joined_.append(from, end_ - begin_);
      started = true;
      if (joined_.size() > kModelLineLimit) line_too_long();
    }
    begin_ = end_;
    if (!refill()) {
      line = joined_;
      return started;
    }
  }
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
  return convert(token, value);
}

double parse_finite_view(std::string_view token) {
  double value = 0.0;
  switch (check_finite_token(token, value)) {
    case NumberCheck::ok:
      return value;
    case NumberCheck::nothing_converted:
      throw std::invalid_argument("Invalid number: " + excerpt(token));
    case NumberCheck::out_of_range:
      throw std::out_of_range("Number out of range: " + excerpt(token));
    case NumberCheck::not_finite:
      break;
  }
  throw std::runtime_error("Invalid finite number: " + excerpt(token));
}

double parse_finite_token(std::string token) { return parse_finite_view(token); }

std::string progress_text(const char* format, const ReadProgress& progress) {
  return std::string(format) + " file with " + std::to_string(progress.columns) + " columns and " +
         std::to_string(progress.rows) + " rows read by line " + std::to_string(progress.line);
}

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

namespace {

void store_minimisation_form(Model& model) {
  const double sense = model.sense;
  for (double& v : model.c) v *= sense;
  for (double& v : model.d) v *= sense;
  for (double& v : model.Q.values) v *= sense;
  model.offset *= sense;
}

}  // namespace

void finalize_model(Model& model) {
  store_minimisation_form(model);
  model.validate();
}

void finalize_named_model(Model& model) {
  store_minimisation_form(model);
  validate_named_model(model);
}

}  // namespace movarek
