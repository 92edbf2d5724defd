#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "formats/lp_scanner.hpp"
#include "formats/lp_sections.hpp"
#include "formats/parse_helpers.hpp"
#include "movarek/formats.hpp"
#include "model/excerpt.hpp"

namespace movarek {

namespace {

enum class Section { none, objective, constraints, bounds, binary, general };

// What a keyword line does. A keyword stands alone on its line, compared
// upper-cased with its inner spacing exactly as written here.
enum class Keyword { minimize, maximize, constraints, bounds, binary, general, end };

struct KeywordWord {
  std::string_view word;
  Keyword keyword;
};

constexpr KeywordWord kKeywords[] = {
    {"MINIMIZE", Keyword::minimize},    {"MINIMUM", Keyword::minimize},
    {"MIN", Keyword::minimize},         {"MAXIMIZE", Keyword::maximize},
    {"MAXIMUM", Keyword::maximize},     {"MAX", Keyword::maximize},
    {"SUBJECT TO", Keyword::constraints}, {"SUCH THAT", Keyword::constraints},
    {"ST", Keyword::constraints},       {"S.T.", Keyword::constraints},
    {"BOUNDS", Keyword::bounds},        {"BINARY", Keyword::binary},
    {"BINARIES", Keyword::binary},      {"GENERAL", Keyword::general},
    {"GENERALS", Keyword::general},     {"INTEGER", Keyword::general},
    {"INTEGERS", Keyword::general},     {"END", Keyword::end},
};

const KeywordWord* find_keyword(const std::string& key) {
  for (const KeywordWord& entry : kKeywords)
    if (entry.word == key) return &entry;
  return nullptr;
}

// The state of one read: the model under construction, the section, the
// objective text (parsed only at the end) and the constraint being collected.
class LpReader {
 public:
  // Runs one prepared line; returns false once END has finished the model.
  bool line(const std::string& text) {
    const std::string key = to_upper(text);
    if (const KeywordWord* keyword = find_keyword(key)) return run(keyword->keyword, key);
    switch (section_) {
      case Section::none:
        throw std::runtime_error("Unexpected LP line: " + excerpt(text));
      case Section::objective: {
        const std::size_t colon = text.find(':');
        objective_.append(colon == std::string::npos ? text : text.substr(colon + 1));
        objective_.push_back(' ');
        break;
      }
      case Section::constraints:
        pending_.add_line(text);
        if (pending_.complete()) pending_.emit(build_);
        break;
      case Section::bounds:
        read_lp_bound(build_, text);
        break;
      case Section::binary:
        mark_lp_integers(build_, text, VarType::binary);
        break;
      case Section::general:
        mark_lp_integers(build_, text, VarType::integer);
        break;
    }
    return true;
  }

  // The columns and rows met so far.
  std::size_t columns() const { return build_.model.c.size(); }
  std::size_t rows() const { return build_.model.row_names.size(); }

  Model finish() {
    if (objective_.empty()) throw std::runtime_error("Incomplete LP file");
    LinearExpression objective;
    try {
      objective = parse_lp_expression(objective_);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      throw std::runtime_error(std::string("LP objective: ") + error.what());
    }
    Model& model = build_.model;
    for (const auto& [name, value] : objective.terms) model.c[lp_variable_index(build_, name)] = value;
    model.offset = objective.constant;
    model.A = Sparse::build(static_cast<std::int64_t>(model.row_names.size()),
                            static_cast<std::int64_t>(model.c.size()), std::move(build_.triplets));
    finalize_model(model);
    return std::move(model);
  }

 private:
  bool run(Keyword keyword, const std::string& key) {
    switch (keyword) {
      case Keyword::minimize:
      case Keyword::maximize:
        set_objective_sense(build_.model, key.substr(0, 3));
        section_ = Section::objective;
        return true;
      case Keyword::constraints:
        section_ = Section::constraints;
        return true;
      case Keyword::bounds:
        enter(Section::bounds);
        return true;
      case Keyword::binary:
        enter(Section::binary);
        return true;
      case Keyword::general:
        enter(Section::general);
        return true;
      case Keyword::end:
        enter(Section::none);
        return false;
    }
    return true;
  }

  // Sections other than the objective and the constraints end a pending
  // constraint, which must be complete by then.
  void enter(Section section) {
    if (!pending_.empty()) throw std::runtime_error("Incomplete constraint");
    section_ = section;
  }

  LpBuild build_;
  Section section_ = Section::none;
  std::string objective_;
  LpPendingConstraint pending_;
};

Model read_lines(std::istream& input, LpReader& reader, std::int64_t& line_number) {
  std::string raw;
  for (line_number = 1;; ++line_number) {
    try {
      if (!read_model_line(input, raw)) break;
    } catch (const std::bad_alloc&) {
      throw;  // reported for the whole file, not as a fault of this line
    } catch (const std::exception& error) {
      throw std::runtime_error("LP line " + std::to_string(line_number) + ": " + error.what());
    }
    const std::size_t comment = raw.find('\\');
    if (comment != std::string::npos) raw.erase(comment);
    const std::string text = trim(raw);
    if (text.empty()) continue;
    bool more = true;
    try {
      more = reader.line(text);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      throw std::runtime_error("LP line " + std::to_string(line_number) + ": " + error.what());
    }
    if (!more) return reader.finish();
  }
  throw std::runtime_error("Incomplete LP file");
}

// The model of an LP text; when memory runs out, progress tells how far the
// read got.
Model read_lp_lines(std::istream& input, ReadProgress& progress) {
  LpReader reader;
  try {
    return read_lines(input, reader, progress.line);
  } catch (const std::bad_alloc&) {
    progress.columns = reader.columns();
    progress.rows = reader.rows();
    throw;
  }
}

}  // namespace

Model read_lp(std::istream& input) {
  ReadProgress progress;
  return read_within_memory([&] { return read_lp_lines(input, progress); },
                            [&] { return progress_text("LP", progress); });
}

}  // namespace movarek
