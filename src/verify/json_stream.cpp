#include "verify/json_stream.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "model/large_pages.hpp"

namespace movarek {

namespace {

using nlohmann::json;

// Kept text is handed to the digest in pieces of about this size.
constexpr std::size_t kSpillSize = std::size_t{1} << 18;

// Printable ASCII without the two characters JSON escapes: written as is.
bool plain(std::string_view text) {
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7F || ch == '"' || ch == '\\') return false;
  }
  return true;
}

// Once the kept text is this long, it has room for this much more before
// every value (a value that needs more lets the string grow as strings do).
constexpr std::size_t kRoom = std::size_t{1} << 16;

// Texts of this size or more ask for huge pages: a document of many
// megabytes otherwise pays one page fault per 4 KiB it first touches, which
// costs more than writing it on machines with expensive faults.
constexpr std::size_t kHugeText = std::size_t{4} << 20;

// Grows text to hold `capacity` bytes. A large new block is advised to be
// backed by huge pages before any byte of it is touched (the text is copied
// in afterwards); the advice is only a hint, so a refusal changes nothing.
void reserve_text(std::string& text, std::size_t capacity) {
  if (capacity <= text.capacity()) return;
  if (capacity < kHugeText) {
    text.reserve(capacity);
    return;
  }
  std::string grown;
  grown.reserve(capacity);
  advise_large_pages(grown.data(), capacity);
  grown.append(text);
  text.swap(grown);
}

template <typename Integer>
void append_decimal(std::string& out, Integer value) {
  char buffer[24];
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Whole numbers below 10^9 come out of the library's shortest form as
  // their decimal digits and ".0" (zero as "0.0" or "-0.0"): written here
  // without the digit generation.
  if (std::fabs(value) < 1e9 && std::trunc(value) == value) {
    if (value == 0.0) {
      out += std::signbit(value) ? "-0.0" : "0.0";
      return;
    }
    append_decimal(out, static_cast<std::int32_t>(value));
    out += ".0";
    return;
  }
  char buffer[64];
  const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

NumberTexts number_texts(const std::vector<double>& values) {
  NumberTexts texts;
  texts.ends.reserve(values.size());
  texts.text.reserve(values.size() * 8);
  for (const double v : values) {
    append_number(texts.text, v);
    texts.ends.push_back(texts.text.size());
  }
  return texts;
}

std::shared_ptr<const NumberTexts> NumberTextCache::of(const std::vector<double>& values) {
  for (const auto& [vector, texts] : cached_)
    if (vector == &values) return texts;
  cached_.emplace_back(&values, std::make_shared<const NumberTexts>(number_texts(values)));
  return cached_.back().second;
}

std::string_view NumberTexts::operator[](std::size_t index) const {
  const std::size_t begin = index == 0 ? 0 : ends[index - 1];
  return std::string_view(text).substr(begin, ends[index] - begin);
}

JsonStream::JsonStream(int indent, Utf8Handling utf8) : indent_(indent), utf8_(utf8) {}

void JsonStream::new_line(std::size_t depth) {
  if (indent_ < 0) return;
  out_ += '\n';
  out_.append(depth * static_cast<std::size_t>(indent_), ' ');
}

void JsonStream::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.count++ > 0) out_ += ',';
  new_line(levels_.size());
  make_room();
}

void JsonStream::key(std::string_view name) {
  before_key();
  write_escaped(name);
  after_key();
}

void JsonStream::key_text(std::string_view quoted) {
  before_key();
  out_ += quoted;
  after_key();
}

void JsonStream::before_key() {
  Level& level = levels_.back();
  if (level.count++ > 0) out_ += ',';
  new_line(levels_.size());
}

void JsonStream::after_key() {
  out_ += indent_ < 0 ? ":" : ": ";
  after_key_ = true;
  make_room();
}

void JsonStream::begin_object() {
  before_value();
  out_ += '{';
  levels_.push_back({true, 0});
}

void JsonStream::begin_array() {
  before_value();
  out_ += '[';
  levels_.push_back({false, 0});
}

void JsonStream::end_object() {
  const std::size_t members = levels_.back().count;
  levels_.pop_back();
  if (members > 0) new_line(levels_.size());
  out_ += '}';
}

void JsonStream::end_array() {
  const std::size_t elements = levels_.back().count;
  levels_.pop_back();
  if (elements > 0) new_line(levels_.size());
  out_ += ']';
}

void JsonStream::write_escaped(std::string_view text) {
  if (plain(text)) {
    out_ += '"';
    out_ += text;
    out_ += '"';
    return;
  }
  // Escapes and UTF-8 checking (with its errors and replacements) are the
  // library's own.
  nlohmann::detail::serializer<json> serializer(
      nlohmann::detail::output_adapter<char, std::string>(out_), ' ', utf8_);
  serializer.dump(json(std::string(text)), false, false, 0);
}

void JsonStream::string(std::string_view text) {
  before_value();
  write_escaped(text);
}

void JsonStream::number(double value) {
  before_value();
  append_number(out_, value);
}

void JsonStream::literal(std::string_view text) {
  before_value();
  out_ += text;
}

void JsonStream::integer(std::int64_t value) {
  before_value();
  append_decimal(out_, value);
}

void JsonStream::count(std::uint64_t value) {
  before_value();
  append_decimal(out_, value);
}

void JsonStream::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonStream::null() {
  before_value();
  out_ += "null";
}

void JsonStream::value(const json& tree, const std::vector<std::function<void(JsonStream&)>>& parts) {
  switch (tree.type()) {
    case json::value_t::object:
      begin_object();
      for (const auto& [name, member] : tree.items()) {
        key(name);
        value(member, parts);
      }
      end_object();
      return;
    case json::value_t::array:
      begin_array();
      for (const json& element : tree) value(element, parts);
      end_array();
      return;
    case json::value_t::string:
      string(tree.get_ref<const std::string&>());
      return;
    case json::value_t::number_float:
      number(tree.get<double>());
      return;
    case json::value_t::number_integer:
      integer(tree.get<std::int64_t>());
      return;
    case json::value_t::number_unsigned:
      count(tree.get<std::uint64_t>());
      return;
    case json::value_t::boolean:
      boolean(tree.get<bool>());
      return;
    case json::value_t::binary:
      parts.at(tree.get_binary().subtype())(*this);
      return;
    case json::value_t::null:
    case json::value_t::discarded:
      null();
      return;
  }
}

void JsonStream::text_value(std::string_view text) {
  before_value();
  const std::size_t depth = levels_.size();
  if (indent_ < 0 || depth == 0) {
    out_ += text;
    return;
  }
  // Every line after the first moves right by this level's indentation.
  const std::size_t shift = depth * static_cast<std::size_t>(indent_);
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // Room for the text and, past it, for the closing lines of a document
  // without growing once more.
  reserve_text(out_, out_.size() + text.size() + lines * shift + 2 * kRoom);
  for (std::size_t from = 0;;) {
    const std::size_t feed = text.find('\n', from);
    if (feed == std::string_view::npos) {
      out_.append(text.substr(from));
      break;
    }
    out_.append(text.substr(from, feed + 1 - from));
    out_.append(shift, ' ');
    from = feed + 1;
  }
  make_room();
}

void JsonStream::make_room() {
  if (out_.size() >= kSpillSize) spill();
  if (out_.size() >= kRoom && out_.capacity() - out_.size() < kRoom)
    reserve_text(out_, std::max(2 * out_.capacity(), out_.size() + kRoom));
}

void JsonStream::spill() {
  if (digest_ == nullptr) return;
  digest_->update(out_);
  out_.clear();
}

void JsonStream::digest_into(Sha256& digest) {
  digest_ = &digest;
  spill();
}

std::string JsonStream::finish(std::string_view end) {
  out_ += end;
  spill();
  return std::move(out_);
}

json StreamedDocument::part(std::function<void(JsonStream&)> write) {
  parts.push_back(std::move(write));
  return json::binary({}, parts.size() - 1);
}

std::string document_text(const StreamedDocument& document, int indent, Utf8Handling utf8,
                          std::string_view end) {
  JsonStream stream(indent, utf8);
  stream.value(document.tree, document.parts);
  return stream.finish(end);
}

}  // namespace movarek
