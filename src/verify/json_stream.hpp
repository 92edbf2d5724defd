// JSON text written piece by piece, for documents too large to build as a
// tree first: the same bytes as the JSON library's dump of the equal value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "verify/sha256.hpp"

namespace movarek {

using Utf8Handling = nlohmann::json::error_handler_t;

// Writes one JSON value as the library's dump(indent, ' ', false, utf8)
// writes it: indented by `indent` blanks per level (one member or element
// per line, ": " after a key) or compact for indent < 0; non-ASCII bytes as
// they are; floating numbers in the library's shortest round-trip form and
// non-finite ones as null; integers in decimal. Strings that hold anything
// but printable ASCII are escaped by the library's own serializer, so a
// string that is not valid UTF-8 raises its type error 316 under the strict
// handling and becomes U+FFFD under the replacing one, exactly as a dump.
// The caller writes the members of every object in ascending byte order of
// their keys (the library's order); the stream does not sort or check.
// The text is kept, or, after digest_into(), fed to a SHA-256 as it grows.
class JsonStream {
 public:
  explicit JsonStream(int indent, Utf8Handling utf8 = Utf8Handling::strict);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member of the innermost object.
  void key(std::string_view name);
  // The same, given as the text to write for it, quotes included.
  void key_text(std::string_view quoted);
  void string(std::string_view text);
  void number(double value);
  void integer(std::int64_t value);
  void count(std::uint64_t value);
  void boolean(bool value);
  void null();
  // A scalar value given as the text this stream writes for it (no line
  // feed), say a number's text from NumberTexts.
  void literal(std::string_view text);
  // A value held as a tree, in its own member order. A binary value stands
  // for a part written elsewhere: parts[subtype] is called in its place.
  void value(const nlohmann::json& tree,
             const std::vector<std::function<void(JsonStream&)>>& parts = {});
  // A value given as text that this stream's settings wrote at the top
  // level; it is indented to the current level.
  void text_value(std::string_view text);

  // From now on the text goes to `digest` (flushed in large pieces and by
  // finish()) instead of being kept.
  void digest_into(Sha256& digest);
  // Hands the kept text over, with `end` (say a line feed) after the value,
  // or flushes the rest into the digest.
  std::string finish(std::string_view end = {});

 private:
  void before_value();
  void before_key();
  void after_key();
  void new_line(std::size_t depth);
  void write_escaped(std::string_view text);
  void spill();
  void make_room();

  std::string out_;
  int indent_;
  Utf8Handling utf8_;
  // Per open container: whether it is an object, and its members so far.
  struct Level {
    bool object;
    std::size_t count;
  };
  std::vector<Level> levels_;
  bool after_key_ = false;
  Sha256* digest_ = nullptr;
};

// Appends a double as JsonStream::number writes it.
void append_number(std::string& out, double value);

// The texts of many numbers as JsonStream::number writes them, formatted
// once for documents that write the same numbers more than once.
struct NumberTexts {
  std::string text;               // every number's text, one after another
  std::vector<std::size_t> ends;  // where each one ends in `text`

  // The text of the number at `index` (< ends.size()).
  std::string_view operator[](std::size_t index) const;
};
NumberTexts number_texts(const std::vector<double>& values);

// The number texts of vectors that several documents write, each vector
// formatted on its first use. Not for use by several threads at once; the
// vectors must outlive the cache and stay unchanged.
class NumberTextCache {
 public:
  std::shared_ptr<const NumberTexts> of(const std::vector<double>& values);

 private:
  std::vector<std::pair<const std::vector<double>*, std::shared_ptr<const NumberTexts>>> cached_;
};

// A document whose large members are written straight from the records
// they come from: the small members stand in `tree`, each large one as the
// placeholder that part() returns, and the walk writes it with its function.
struct StreamedDocument {
  nlohmann::json tree = nlohmann::json::object();
  std::vector<std::function<void(JsonStream&)>> parts;

  // A placeholder value for `tree` that is written by `write`.
  nlohmann::json part(std::function<void(JsonStream&)> write);
};

// The document's text, as the library's dump(indent, ' ', false, utf8) of
// the whole tree with every part in place, followed by `end`.
std::string document_text(const StreamedDocument& document, int indent, Utf8Handling utf8,
                          std::string_view end = {});

}  // namespace movarek
