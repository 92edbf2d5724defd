// Allocation-free forms of the shared parsing helpers, for the readers' inner
// loops. They follow the public helpers of movarek/formats.hpp exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "movarek/model.hpp"

namespace movarek {

// The blank set of trim: space, tab, line feed, carriage return.
inline bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// The whitespace set of split_tokens: C-locale isspace (the blank set plus
// vertical tab and form feed).
inline bool is_token_space(char ch) { return is_blank(ch) || ch == '\v' || ch == '\f'; }

// trim without a copy: the view shrunk past leading and trailing blanks.
std::string_view trim_view(std::string_view text);

// split_tokens into views of line (cleared first); the views live as long as
// the text they point into.
void split_views(std::string_view line, std::vector<std::string_view>& words);

// What parse_finite_token makes of a token.
enum class NumberCheck { ok, nothing_converted, out_of_range, not_finite };

// parse_finite_token without throwing: stores the value on ok and returns
// which error parse_finite_token would raise otherwise.
NumberCheck check_finite_token(std::string_view token, double& value);

// The longest line a model file may hold: 16 MiB. No valid line comes near
// it; the readers refuse a longer one after reading at most this much, so a
// file without line breaks cannot make them hold it whole.
inline constexpr std::size_t kModelLineLimit = std::size_t{1} << 24;

// Reads the next line of input into `line`, without its line feed (like
// std::getline). Returns false when the input had ended before the line
// began. Throws "Line longer than 16777216 bytes" once more than
// kModelLineLimit bytes arrive without a line feed.
bool read_model_line(std::istream& input, std::string& line);

// The lines of a stream as read_model_line gives them, read in large blocks:
// each line is a view into the block (or, for a line that crosses blocks,
// into a joined copy) that stays valid until the next call.
class ModelLines {
 public:
  explicit ModelLines(std::istream& input);

  // read_model_line's result and error, with the line as a view.
  bool next(std::string_view& line);

 private:
  bool refill();

  std::istream& input_;
  std::vector<char> block_;
  std::size_t begin_ = 0;  // the unread part of block_
  std::size_t end_ = 0;
  bool ended_ = false;     // the stream has nothing more
  std::string joined_;     // a line that crosses blocks
};

// The bytes left to read in input when it can tell (a file), else 0. The
// stream's position is left as it was.
std::size_t remaining_bytes(std::istream& input);

// finalize_model for a reader that saw every name nonempty and distinct in
// its list: the same model and the same errors, without checking the names
// again.
void finalize_named_model(Model& model);

// parse_finite_token on a view: the same value and the same errors.
double parse_finite_view(std::string_view token);

// Runs read() and returns its model. When memory runs out on the way, raises
// instead "Model too large for available memory: " + size(), size() telling
// the format and what the reader knew of the model's size; everything read()
// held has been given back by then.
template <typename Read, typename Size>
Model read_within_memory(Read&& read, Size&& size) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
  }
  throw std::runtime_error("Model too large for available memory: " + size());
}

// How far a line-by-line reader got: the line it was on and the columns and
// rows it had met.
struct ReadProgress {
  std::int64_t line = 0;
  std::size_t columns = 0;
  std::size_t rows = 0;
};

// "<format> file with N columns and M rows read by line L".
std::string progress_text(const char* format, const ReadProgress& progress);

}  // namespace movarek
