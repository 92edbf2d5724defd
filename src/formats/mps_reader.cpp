#include <algorithm>
#include <cmath>
#include <cstdint>
#include <istream>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/mps_layout.hpp"
#include "formats/parse_helpers.hpp"
#include "model/large_pages.hpp"
#include "model/name_list.hpp"
#include "model/name_table.hpp"
#include "model/sparse_building.hpp"
#include "movarek/formats.hpp"
#include "model/excerpt.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

enum class Section { none, name, objsense, rows, columns, rhs, ranges, bounds, qmatrix, quadobj };

// The bound types the reader knows, as bits of a per-column declaration mask.
enum BoundBit : std::uint16_t {
  kLO = 1,
  kUP = 2,
  kFX = 4,
  kLI = 8,
  kUI = 16,
  kFR = 32,
  kMI = 64,
  kPL = 128,
  kBV = 256
};

std::uint16_t bound_bit(std::string_view type) {
  static const std::pair<std::string_view, std::uint16_t> kTypes[] = {
      {"LO", kLO}, {"UP", kUP}, {"FX", kFX}, {"LI", kLI}, {"UI", kUI},
      {"FR", kFR}, {"MI", kMI}, {"PL", kPL}, {"BV", kBV}};
  for (const auto& [word, bit] : kTypes)
    if (word == type) return bit;
  return 0;
}

class MpsReader {
 public:
  explicit MpsReader(ReadProgress& progress) : progress_(progress) {}

  // The model; when memory runs out, progress tells how far the read got.
  Model read(std::istream& input);

 private:
  Model read_lines(std::istream& input);
  void handle_header();
  void handle_data();
  void handle_rows();
  void handle_columns();
  void handle_rhs();
  void handle_bounds();
  void handle_quadratic();
  Model finish(bool saw_endata);

  std::int64_t column(std::string_view name) { return column(name, name_hash(name)); }
  std::int64_t column(std::string_view name, std::uint64_t hash);
  std::int64_t find_column(std::string_view name) const;
  std::int64_t find_row(std::string_view name) const;
  static std::int64_t in_sequence(const NameList& names, std::string_view name,
                                  std::int64_t last);
  void complete_columns();
  void complete_rows();
  void take_words(std::string_view line);
  double number(std::string_view word) const;

  ReadProgress& progress_;
  Model model_;
  Section section_ = Section::none;
  std::string objective_row_;
  bool has_objective_ = false;
  std::string last_column_;
  std::int64_t last_column_index_ = -1;
  std::int64_t last_bound_column_ = -1;  // the column of the last bound line
  std::int64_t last_value_row_ = -1;     // the last row given a value in RHS or RANGES
  std::string rhs_set_, ranges_set_, bounds_set_;
  bool integer_block_ = false;
  bool ended_ = false;
  // The names, kept here until the model gets them at their final count.
  NameList column_names_, row_names_;
  NameTable columns_{column_names_};
  NameTable rows_{row_names_};
  std::vector<char> row_kind_;
  // Per row and per column, beside model_.c: made and brought up to the
  // current count only where a section needs them (complete_rows,
  // complete_columns), so that most models size them once instead of
  // growing them one name at a time.
  std::vector<double> rhs_, range_value_;
  std::vector<char> range_given_;
  std::vector<std::uint16_t> declared_;  // bound types declared per column
  std::vector<char> bounded_, integer_marked_;
  std::vector<Entry, LargePageAllocator<Entry>> entries_;
  std::vector<Entry> quadratic_;
  std::map<std::pair<std::int64_t, std::int64_t>, bool> triangle_;
  std::vector<std::string_view> words_;
  std::vector<std::uint64_t> hashes_;  // of the row names of an entry line
  CheckedNumber checked_;  // a number of the current line read already
};

std::int64_t MpsReader::find_column(std::string_view name) const {
  return columns_.find(name, name_hash(name));
}

std::int64_t MpsReader::find_row(std::string_view name) const {
  return rows_.find(name, name_hash(name));
}

// Bound, RHS and range lines mostly name the columns or rows in their order,
// each once or a few times in a row: the name after `last`, or `last` itself,
// is tried before the name table. Every name of the list is distinct, so an
// equal name there is the one the table would find. Returns the index, or -1
// when neither is the name.
std::int64_t MpsReader::in_sequence(const NameList& names, std::string_view name,
                                    std::int64_t last) {
  const auto size = static_cast<std::int64_t>(names.size());
  for (const std::int64_t guess : {last + 1, last})
    if (guess >= 0 && guess < size && names[static_cast<std::size_t>(guess)] == name)
      return guess;
  return -1;
}

// The column of that name, created with the reader's defaults when new
// (the defaults of its other arrays come with complete_columns).
std::int64_t MpsReader::column(std::string_view name, std::uint64_t hash) {
  const std::size_t j = column_names_.size();
  const std::int64_t found = columns_.insert(name, hash, j);
  if (found >= 0) return found;
  column_names_.push_back(name);
  model_.c.push_back(0.0);
  return static_cast<std::int64_t>(j);
}

// The model's per-column arrays and the reader's own, up to the current
// number of columns, new columns taking the defaults of add_variable.
void MpsReader::complete_columns() {
  const std::size_t n = model_.c.size();
  if (declared_.size() == n) return;
  resize_large(model_.d, n, 0.0);
  resize_large(model_.col_lower, n, 0.0);
  resize_large(model_.col_upper, n, kInf);
  resize_large(model_.var_types, n, VarType::continuous);
  declared_.resize(n, 0);
  bounded_.resize(n, 0);
  integer_marked_.resize(n, 0);
}

// The reader's per-row arrays up to the current number of rows.
void MpsReader::complete_rows() {
  const std::size_t m = row_kind_.size();
  if (rhs_.size() == m) return;
  resize_large(rhs_, m, 0.0);
  resize_large(range_value_, m, 0.0);
  range_given_.resize(m, 0);
}

// The words of a line: its fixed-layout fields where the section's layout
// fits it, its free words otherwise. Only the bounds test looks at the free
// words; the others decide from the line alone, so a line that fits them is
// never split.
void MpsReader::take_words(std::string_view line) {
  checked_ = {};
  switch (section_) {
    case Section::rows:
      if (!fixed_rows_line(line, words_)) split_views(line, words_);
      return;
    case Section::columns:
    case Section::rhs:
    case Section::ranges:
      if (!fixed_entry_line(line, words_, &checked_)) split_views(line, words_);
      return;
    case Section::bounds:
      split_views(line, words_);
      fixed_bounds_line(line, bounds_set_, words_);
      return;
    default:
      split_views(line, words_);
      return;
  }
}

// parse_finite_view(word), without reading again the number the layout test
// has read.
double MpsReader::number(std::string_view word) const {
  if (!checked_.word.empty() && word.data() == checked_.word.data() &&
      word.size() == checked_.word.size())
    return checked_.value;
  return parse_finite_view(word);
}

Model MpsReader::read(std::istream& input) {
  try {
    return read_lines(input);
  } catch (const std::bad_alloc&) {
    progress_.columns = column_names_.size();
    progress_.rows = row_names_.size();
    throw;
  }
}

Model MpsReader::read_lines(std::istream& input) {
  // An entry takes a dozen bytes of the file at the very least: room for
  // that many is only address space until entries fill it, and spares the
  // copies of a growing vector.
  // Where the system refuses that much address space, the vector grows as
  // it goes instead.
  try {
    entries_.reserve(remaining_bytes(input) / 12);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  ModelLines lines(input);
  std::string_view line;
  std::int64_t& line_number = progress_.line;
  while (!ended_) {
    ++line_number;
    try {
      if (!lines.next(line)) break;
    } catch (const std::bad_alloc&) {
      throw;  // reported for the whole file, not as a fault of this line
    } catch (const std::exception& error) {
      fail("MPS line " + std::to_string(line_number) + ": " + error.what());
    }
    const std::string_view trimmed = trim_view(line);
    if (trimmed.empty() || trimmed.front() == '*') continue;
    take_words(line);
    if (words_.empty()) continue;
    try {
      if (line[0] != ' ' && line[0] != '\t')
        handle_header();
      else
        handle_data();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      fail("MPS line " + std::to_string(line_number) + ": " + error.what());
    }
  }
  return finish(ended_);
}

void MpsReader::handle_header() {
  const std::string keyword = to_upper(std::string(words_[0]));
  static const std::pair<const char*, Section> kSections[] = {
      {"ROWS", Section::rows},      {"COLUMNS", Section::columns}, {"RHS", Section::rhs},
      {"RANGES", Section::ranges},  {"BOUNDS", Section::bounds},   {"QMATRIX", Section::qmatrix},
      {"QUADOBJ", Section::quadobj}};
  if (keyword == "NAME") {
    if (words_.size() >= 2) model_.name = std::string(words_[1]);
    section_ = Section::name;
  } else if (keyword == "ENDATA") {
    ended_ = true;
  } else if (keyword == "OBJSENSE") {
    section_ = Section::objsense;
    if (words_.size() == 2) set_objective_sense(model_, std::string(words_[1]));
  } else {
    for (const auto& [word, section] : kSections) {
      if (keyword == word) {
        section_ = section;
        return;
      }
    }
    fail("UNSUPPORTED MPS section: " + excerpt(keyword));
  }
}

void MpsReader::handle_data() {
  switch (section_) {
    case Section::objsense:
      if (words_.size() != 1) fail("Malformed OBJSENSE");
      set_objective_sense(model_, std::string(words_[0]));
      return;
    case Section::rows:
      return handle_rows();
    case Section::columns:
      return handle_columns();
    case Section::rhs:
    case Section::ranges:
      return handle_rhs();
    case Section::bounds:
      return handle_bounds();
    case Section::qmatrix:
    case Section::quadobj:
      return handle_quadratic();
    case Section::none:
    case Section::name:
      break;
  }
  fail("Unexpected MPS data");
}

void MpsReader::handle_rows() {
  if (words_.size() != 2 || words_[0].size() != 1) fail("Malformed ROWS");
  const char kind = words_[0][0];
  const std::string_view name = words_[1];
  if (kind == 'N') {
    if (has_objective_) fail("UNSUPPORTED multiple objective/free N rows");
    // The objective row shares the row name space: a constraint row of the
    // same name would make every entry for that name ambiguous.
    if (find_row(name) >= 0) fail("Duplicate row");
    objective_row_ = std::string(name);
    has_objective_ = true;
    return;
  }
  if (kind != 'E' && kind != 'L' && kind != 'G') fail("Unknown row type");
  if (has_objective_ && name == objective_row_) fail("Duplicate row");
  if (rows_.insert(name, name_hash(name), row_kind_.size()) >= 0) fail("Duplicate row");
  row_names_.push_back(name);
  row_kind_.push_back(kind);
}

void MpsReader::handle_columns() {
  const std::size_t count = words_.size();
  if (count == 3 && words_[1] == "'MARKER'") {
    if (words_[2] == "'INTORG'" && !integer_block_)
      integer_block_ = true;
    else if (words_[2] == "'INTEND'" && integer_block_)
      integer_block_ = false;
    else
      fail("Malformed integer marker");
    return;
  }
  std::size_t first_pair = 0;
  if (count % 2 == 1) {
    // Entry lines of one column usually follow each other: skip the lookup.
    if (words_[0] != last_column_) {
      last_column_ = std::string(words_[0]);
      last_column_index_ = -1;
    }
    first_pair = 1;
  }
  if (last_column_.empty()) fail("Missing column name");
  // The table slots of the line's names are random places in memory: all of
  // them are asked for before the first is needed.
  const std::uint64_t column_hash = last_column_index_ < 0 ? name_hash(last_column_) : 0;
  if (last_column_index_ < 0) columns_.prefetch(column_hash);
  hashes_.clear();
  for (std::size_t k = first_pair; k + 1 < count; k += 2) {
    hashes_.push_back(name_hash(words_[k]));
    rows_.prefetch(hashes_.back());
  }
  if (last_column_index_ < 0) last_column_index_ = column(last_column_, column_hash);
  const std::int64_t j = last_column_index_;
  if (integer_block_) {
    complete_columns();
    model_.var_types[j] = VarType::integer;
    integer_marked_[j] = 1;
  }
  if (count == 1) fail("Expected row/value pairs");
  for (std::size_t k = first_pair; k + 1 < count; k += 2) {
    const double value = number(words_[k + 1]);
    const std::string_view row = words_[k];
    if (has_objective_ && row == objective_row_) {
      model_.c[j] += value;
      continue;
    }
    const std::int64_t i = rows_.find(row, hashes_[(k - first_pair) / 2]);
    if (i < 0) fail("Unknown row: " + excerpt(row));
    entries_.push_back({i, j, value});
  }
}

void MpsReader::handle_rhs() {
  const bool is_rhs = section_ == Section::rhs;
  std::string& set = is_rhs ? rhs_set_ : ranges_set_;
  const std::size_t count = words_.size();
  std::size_t first_pair = 0;
  if (count % 2 == 1) {
    if (set.empty()) set = std::string(words_[0]);
    if (words_[0] != set) fail("UNSUPPORTED multiple RHS/range sets");
    first_pair = 1;
  }
  if (count == 1) fail("Expected row/value pairs");
  complete_rows();
  for (std::size_t k = first_pair; k + 1 < count; k += 2) {
    const double value = number(words_[k + 1]);
    const std::string_view row = words_[k];
    if (is_rhs && has_objective_ && row == objective_row_) {
      model_.offset = -value;
      continue;
    }
    std::int64_t i = in_sequence(row_names_, row, last_value_row_);
    if (i < 0) i = find_row(row);
    if (i < 0) fail("Unknown RHS row");
    last_value_row_ = i;
    if (is_rhs) {
      rhs_[i] = value;
    } else {
      range_value_[i] = value;
      range_given_[i] = 1;
    }
  }
}

void MpsReader::handle_bounds() {
  const std::size_t count = words_.size();
  if (count != 3 && count != 4) fail("Malformed BOUNDS");
  if (bounds_set_.empty()) bounds_set_ = std::string(words_[1]);
  if (words_[1] != bounds_set_) fail("UNSUPPORTED multiple bound sets");
  const std::string type = to_upper(std::string(words_[0]));
  std::int64_t j = in_sequence(column_names_, words_[2], last_bound_column_);
  if (j < 0) j = column(words_[2]);
  last_bound_column_ = j;
  complete_columns();
  bounded_[j] = 1;
  // Unknown types are refused below on their first line, so only the known
  // ones can ever be declared twice.
  const std::uint16_t bit = bound_bit(type);
  if (bit != 0 && (declared_[j] & bit) != 0) fail("Duplicate bound declaration");
  const std::uint16_t earlier = declared_[j];
  declared_[j] |= bit;

  const bool takes_value = (bit & (kLO | kUP | kFX | kLI | kUI)) != 0;
  if (count != (takes_value ? 4u : 3u)) fail("Wrong bound field count");
  const double v = takes_value ? parse_finite_view(words_[3]) : 0.0;
  double& lower = model_.col_lower[j];
  double& upper = model_.col_upper[j];
  switch (bit) {
    case kLI:
      model_.var_types[j] = VarType::integer;
      [[fallthrough]];
    case kLO:
      lower = v;
      break;
    case kUI:
      model_.var_types[j] = VarType::integer;
      [[fallthrough]];
    case kUP:
      upper = v;
      // A negative upper bound without a stated lower one makes the column
      // unbounded below, as the format has always read it.
      if (v < 0.0 && (earlier & (kLO | kLI)) == 0) lower = -kInf;
      break;
    case kFX:
      lower = upper = v;
      break;
    case kFR:
      lower = -kInf;
      upper = kInf;
      break;
    case kMI:
      lower = -kInf;
      break;
    case kPL:
      upper = kInf;
      break;
    case kBV:
      lower = 0.0;
      upper = 1.0;
      model_.var_types[j] = VarType::binary;
      break;
    default:
      fail("UNSUPPORTED bound type: " + excerpt(type));
  }
}

void MpsReader::handle_quadratic() {
  if (words_.size() != 3) fail("Invalid quadratic entry");
  const std::int64_t i = find_column(words_[0]);
  const std::int64_t j = find_column(words_[1]);
  if (i < 0 || j < 0) fail("Invalid quadratic entry");
  complete_columns();
  if (i == j) {
    model_.d[i] += parse_finite_view(words_[2]);
    return;
  }
  if (section_ == Section::quadobj) {
    // QUADOBJ lists one triangle of a symmetric matrix; a pair given from
    // both sides would count twice.
    const bool first_smaller = i < j;
    const auto [it, inserted] =
        triangle_.emplace(std::make_pair(std::min(i, j), std::max(i, j)), first_smaller);
    if (!inserted && it->second != first_smaller)
      fail("Ambiguous QUADOBJ: provide one triangle only");
    const double value = parse_finite_view(words_[2]);
    quadratic_.push_back({i, j, value});
    quadratic_.push_back({j, i, value});
    return;
  }
  quadratic_.push_back({i, j, parse_finite_view(words_[2])});
}

Model MpsReader::finish(bool saw_endata) {
  complete_columns();
  complete_rows();
  const auto n = static_cast<std::int64_t>(model_.c.size());
  model_.Q = Sparse::build(n, n, std::move(quadratic_));
  if (!saw_endata || integer_block_ || !has_objective_)
    fail("Incomplete MPS / unclosed integer marker");
  for (std::int64_t j = 0; j < n; ++j)
    if (integer_marked_[j] && !bounded_[j]) model_.col_upper[j] = 1.0;

  const std::size_t m = row_kind_.size();
  resize_large(model_.row_lower, m, 0.0);
  resize_large(model_.row_upper, m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    const double r = rhs_[i];
    double lo = r;
    double hi = r;
    if (row_kind_[i] == 'L') lo = -kInf;
    if (row_kind_[i] == 'G') hi = kInf;
    if (range_given_[i]) {
      const double v = range_value_[i];
      if (row_kind_[i] == 'L') lo = r - std::fabs(v);
      if (row_kind_[i] == 'G') hi = r + std::fabs(v);
      if (row_kind_[i] == 'E') (v >= 0.0 ? hi : lo) = r + v;
    }
    model_.row_lower[i] = lo;
    model_.row_upper[i] = hi;
  }
  model_.A = build_sparse(static_cast<std::int64_t>(m), n, entries_);
  entries_ = {};
  model_.variable_names = column_names_.strings();
  model_.row_names = row_names_.strings();
  // Every name went through the name tables: rows refused when repeated,
  // columns found again rather than repeated.
  finalize_named_model(model_);
  return std::move(model_);
}

}  // namespace

Model read_mps(std::istream& input) {
  ReadProgress progress;
  return read_within_memory([&] { return MpsReader(progress).read(input); },
                            [&] { return progress_text("MPS", progress); });
}

}  // namespace movarek
