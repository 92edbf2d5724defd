// The word reader of the QPLIB text format: whitespace-separated words, with
// everything from a '#' to the end of its line a comment.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace movarek {

// The input stream, its current line (comment cut off) and the reading
// position in that line. Starts before the first line.
struct QplibTokenizer {
  explicit QplibTokenizer(std::istream& in) : input(in) {}
  std::istream& input;
  std::string line;
  std::size_t position = 0;
  std::int64_t line_number = 0;  // of the current line, from 1
};

// Reads the next line into tokens.line (without its comment) and starts at
// its beginning; false at the end of input. A line longer than the model
// line limit raises "QPLIB line N: Line longer than 16777216 bytes".
bool next_qplib_line(QplibTokenizer& tokens);

// A vector as the file gives it: one value for every entry, then the
// entries that differ, in file order.
struct QplibVector {
  double fallback = 0.0;
  std::vector<std::pair<std::int64_t, double>> entries;
};

// Makes values the k values of a QplibVector (a later entry for an index
// wins), in the room values already has when it is enough.
void qplib_values(const QplibVector& vector, std::int64_t k, std::vector<double>& values);

// The next word, reading further lines as needed (blank and comment lines are
// passed over). Raises "Incomplete QPLIB input" when the input ends first.
std::string next_qplib_token(QplibTokenizer& tokens);

// True when the current line holds another word.
bool qplib_line_has_word(const QplibTokenizer& tokens);

// The next word as a count in 0..100000000. Integer words are decimal:
// std::invalid_argument("Invalid QPLIB integer token: " + word) when nothing
// converts, std::out_of_range("QPLIB integer out of range: " + word) beyond
// 64 bits, "Invalid QPLIB integer token: " + word for characters left over
// (the word as an excerpt); a value outside the range raises "Invalid QPLIB
// count".
std::int64_t read_qplib_count(QplibTokenizer& tokens);

// The next word as a 1-based index in 1..limit, returned 0-based; integer
// words as for read_qplib_count, otherwise "Invalid QPLIB index".
std::int64_t read_qplib_index(QplibTokenizer& tokens, std::int64_t limit);

// A number word in extended precision: "Invalid QPLIB numeric token" when it
// is empty, not converted entirely, NaN or written as infinity; a value that
// overflows the extended range becomes an infinity of its sign, a tiny one
// that underflows keeps its value.
long double qplib_number(const std::string& word);

// A bound value: at or beyond +-marker an infinity, otherwise rounded to
// double; "QPLIB finite bound overflow" when that rounding is not finite.
double qplib_bound(long double value, long double marker);

// A vector of k bounds: a default bound value, a count, then that many
// (index, bound value) pairs. Holds only what the file lists, so a large k
// costs nothing until qplib_values.
QplibVector read_qplib_vector(QplibTokenizer& tokens, long double marker, std::int64_t k);

// Reads and discards a vector of length k whose values must be finite
// numbers (parse_finite_token).
void skip_qplib_vector(QplibTokenizer& tokens, std::int64_t k);

}  // namespace movarek
