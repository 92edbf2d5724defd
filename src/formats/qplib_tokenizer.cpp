/*
 * Splits QPLIB text into whitespace-separated words across lines and drops everything after '#'.
 * The words become checked counts, 1-based indices, extended-precision numbers and bound values. A
 * QplibTokenizer holds the stream, the current line and a read position. next_qplib_token advances
 * that position and pulls further lines through next_qplib_line when the line runs out. Vectors
 * are kept as a default plus sparse (index, value) pairs and expanded to k values only by
 * qplib_values.
 */
#include "formats/qplib_tokenizer.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

#include "formats/parse_helpers.hpp"
#include "model/excerpt.hpp"

namespace movarek {

namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

std::size_t skip_space(const std::string& line, std::size_t k) {
  while (k < line.size() && is_token_space(line[k])) ++k;
  return k;
}

// Converts the next word in base 10 with checks in a fixed order: "abc" gives invalid_argument,
// "99999999999999999999" gives out_of_range, and "12x" gives a runtime_error for the leftover
// characters.
std::int64_t read_integer(QplibTokenizer& tokens) {
  const std::string word = next_qplib_token(tokens);
  const char* begin = word.c_str();
  char* end = nullptr;
  // errno is saved and restored so a caller's errno survives, and it is cleared first so ERANGE
  // can only come from this call.
  const int saved = errno;
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  const bool range_error = errno == ERANGE;
  errno = saved;
  if (end == begin) throw std::invalid_argument("Invalid QPLIB integer token: " + excerpt(word));
  if (range_error) throw std::out_of_range("QPLIB integer out of range: " + excerpt(word));
  if (end != begin + word.size())
    throw std::runtime_error("Invalid QPLIB integer token: " + excerpt(word));
  return value;
}

}  // namespace

std::string next_qplib_token(QplibTokenizer& tokens) {
  for (;;) {
    // A line of spaces, or one emptied by its comment, has no word, so the loop reads the next
    // line and tries again.
    const std::size_t start = skip_space(tokens.line, tokens.position);
    if (start < tokens.line.size()) {
      std::size_t end = start;
      while (end < tokens.line.size() && !is_token_space(tokens.line[end])) ++end;
      tokens.position = end;
      return tokens.line.substr(start, end - start);
    }
    if (!next_qplib_line(tokens)) fail("Incomplete QPLIB input");
  }
}

bool next_qplib_line(QplibTokenizer& tokens) {
  tokens.position = 0;
  // The number grows before the read, so an error message names the line that failed; reaching the
  // end of input also moves it one past the last line.
  ++tokens.line_number;
  try {
    if (!read_model_line(tokens.input, tokens.line)) {
      tokens.line.clear();
      return false;
    }
  } catch (const std::bad_alloc&) {
    throw;  // the reader's own report, not a fault of this line
  } catch (const std::exception& error) {
    tokens.line.clear();
    throw std::runtime_error("QPLIB line " + std::to_string(tokens.line_number) + ": " +
                             error.what());
  }
  const std::size_t comment = tokens.line.find('#');
  if (comment != std::string::npos) tokens.line.erase(comment);
  return true;
}

void qplib_values(const QplibVector& vector, std::int64_t k, std::vector<double>& values) {
  values.assign(static_cast<std::size_t>(k), vector.fallback);
  for (const auto& [index, value] : vector.entries) values[static_cast<std::size_t>(index)] = value;
}

bool qplib_line_has_word(const QplibTokenizer& tokens) {
  return skip_space(tokens.line, tokens.position) < tokens.line.size();
}

std::int64_t read_qplib_count(QplibTokenizer& tokens) {
  const std::int64_t value = read_integer(tokens);
  if (value < 0 || value > 100000000) fail("Invalid QPLIB count");
  return value;
}

std::int64_t read_qplib_index(QplibTokenizer& tokens, std::int64_t limit) {
  const std::int64_t value = read_integer(tokens);
  if (value < 1 || value > limit) fail("Invalid QPLIB index");
  // With limit 5, the word "5" returns 4, while "0" or "6" fails.
  return value - 1;
}

long double qplib_number(const std::string& word) {
  if (word.empty()) fail("Invalid QPLIB numeric token");
  const char* begin = word.c_str();
  char* end = nullptr;
  const int saved = errno;
  errno = 0;
  const long double value = std::strtold(begin, &end);
  const bool range_error = errno == ERANGE;
  errno = saved;
  if (end != begin + word.size() || std::isnan(value)) fail("Invalid QPLIB numeric token");
  const long double infinity = std::numeric_limits<long double>::infinity();
  // Overflow such as "1e99999" becomes a signed infinity. Underflow such as "1e-99999" also sets
  // ERANGE but has magnitude below 1, so it falls through and its tiny value is returned.
  if (range_error && std::fabs(value) > 1.0L) return value > 0 ? infinity : -infinity;
  // Without a range error only the words inf and infinity get this far.
  if (!range_error && std::fabs(value) > std::numeric_limits<long double>::max())
    fail("Invalid QPLIB numeric token");
  return value;
}

double qplib_bound(long double value, long double marker) {
  // Values at or past the marker mean an unbounded side, so with a marker of 1e20 both 1e20 and
  // 5e25 become +infinity.
  if (value >= marker) return std::numeric_limits<double>::infinity();
  if (value <= -marker) return -std::numeric_limits<double>::infinity();
  const auto rounded = static_cast<double>(value);
  // A long double below the marker can still exceed the double range and round to infinity; the
  // negated test catches that and fails.
  if (!(std::fabs(rounded) <= std::numeric_limits<double>::max()))
    fail("QPLIB finite bound overflow");
  return rounded;
}

QplibVector read_qplib_vector(QplibTokenizer& tokens, long double marker, std::int64_t k) {
  QplibVector vector;
  vector.fallback = qplib_bound(qplib_number(next_qplib_token(tokens)), marker);
  const std::int64_t count = read_qplib_count(tokens);
  for (std::int64_t e = 0; e < count; ++e) {
    const std::int64_t index = read_qplib_index(tokens, k);
    vector.entries.emplace_back(index, qplib_bound(qplib_number(next_qplib_token(tokens)), marker));
  }
  return vector;
}

void skip_qplib_vector(QplibTokenizer& tokens, std::int64_t k) {
  parse_finite_view(next_qplib_token(tokens));
  const std::int64_t count = read_qplib_count(tokens);
  for (std::int64_t e = 0; e < count; ++e) {
    read_qplib_index(tokens, k);
    parse_finite_view(next_qplib_token(tokens));
  }
}

}  // namespace movarek
