#include "formats/mps_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "formats/parse_helpers.hpp"
#include "movarek/formats.hpp"

namespace movarek {

namespace {

bool finite(double v) { return std::fabs(v) <= std::numeric_limits<double>::max(); }

// The reader's number conversion refuses values below the normal range (the
// standard conversion reports them as range errors), so a file holding one
// could never be read back.
bool subnormal(double v) { return v != 0.0 && std::fabs(v) < std::numeric_limits<double>::min(); }

[[noreturn]] void refuse(const char* message) { throw std::runtime_error(message); }

// Names are written as plain words; the reader must see each one as the same
// single word again.
void check_names(const Model& model) {
  auto check = [](const std::string& name) {
    for (char ch : name)
      if (is_token_space(ch))
        refuse("MPS export with whitespace in names requires fixed-format output; use JSON");
    // A data line whose first word starts with '*' reads as a comment.
    if (!name.empty() && name[0] == '*')
      refuse("MPS export with names starting with '*' is not supported; use JSON");
  };
  for (const auto& name : model.variable_names) check(name);
  for (const auto& name : model.row_names) {
    check(name);
    // An entry line naming this row would read as an integer marker line.
    if (name == "'MARKER'")
      refuse("MPS export with a row named 'MARKER' is not supported; use JSON");
  }
  for (char ch : model.name)
    if (ch == '\n' || ch == '\r')
      refuse("MPS export with a line break in the model name is not supported; use JSON");
}

void check_numbers(const Model& model) {
  for (const auto* values : {&model.c, &model.d, &model.A.values, &model.Q.values, &model.row_lower,
                             &model.row_upper, &model.col_lower, &model.col_upper})
    for (double v : *values)
      if (subnormal(v)) refuse("Cannot serialize subnormal number to supported MPS subset");
  if (subnormal(model.offset)) refuse("Cannot serialize subnormal number to supported MPS subset");
}

// "OBJ", or, when a constraint row already carries that name, the first of
// OBJ_1, OBJ_2, ... that none does: the objective row must not share a name
// with a constraint row.
std::string objective_row_name(const Model& model) {
  const std::unordered_set<std::string> rows(model.row_names.begin(), model.row_names.end());
  std::string name = "OBJ";
  for (std::size_t k = 1; rows.count(name) != 0; ++k) name = "OBJ_" + std::to_string(k);
  return name;
}

struct RowForm {
  std::vector<char> kind;
  std::vector<double> rhs;
  std::vector<double> range;  // of the rows with two finite, different bounds; 0 otherwise
};

// The reader turns an L row's right-hand side hi and range r into the bounds
// [hi - r, hi], a G row's lo and r into [lo, lo + r]. The difference hi - lo
// is rounded, so the bound computed back may miss by an ulp; one of the
// doubles next to the difference gives it exactly. Returns that range, or 0
// when none of them does.
double exact_range(double base, double target, bool below) {
  const double difference = std::fabs(target - base);
  constexpr int kNeighbours = 64;
  double up = difference;
  double down = difference;
  for (int k = 0; k <= kNeighbours; ++k) {
    for (double r : {up, down}) {
      const bool usable = r > 0.0 && finite(r) && !subnormal(r);
      if (usable && (below ? base - r : base + r) == target) return r;
    }
    up = std::nextafter(up, std::numeric_limits<double>::infinity());
    down = std::nextafter(down, 0.0);
  }
  return 0.0;
}

// Kind, right-hand side and range of every row; refuses rows the format
// cannot hold or cannot give back exactly.
RowForm row_form(const Model& model) {
  const std::size_t m = model.row_lower.size();
  RowForm form{std::vector<char>(m), std::vector<double>(m, 0.0), std::vector<double>(m, 0.0)};
  for (std::size_t i = 0; i < m; ++i) {
    const double lo = model.row_lower[i];
    const double hi = model.row_upper[i];
    if (lo == hi && (finite(lo) || finite(hi))) {
      form.kind[i] = 'E';
      form.rhs[i] = hi;
    } else if (finite(lo) && finite(hi)) {
      // The range hi - lo is written as a number; it must exist as one.
      if (!finite(hi - lo))
        refuse("Cannot serialize row range beyond the double range to supported MPS subset");
      if (subnormal(hi - lo)) refuse("Cannot serialize subnormal number to supported MPS subset");
      form.kind[i] = 'L';
      form.rhs[i] = hi;
      form.range[i] = exact_range(hi, lo, true);
      if (form.range[i] == 0.0) {
        form.kind[i] = 'G';
        form.rhs[i] = lo;
        form.range[i] = exact_range(lo, hi, false);
      }
      if (form.range[i] == 0.0)
        refuse("Cannot serialize row range exactly to supported MPS subset; use JSON");
    } else if (finite(hi)) {
      form.kind[i] = 'L';
      form.rhs[i] = hi;
    } else if (finite(lo)) {
      form.kind[i] = 'G';
      form.rhs[i] = lo;
    } else {
      refuse("Cannot serialize fully free row to supported MPS subset");
    }
  }
  return form;
}

// Appends lines to one growing text; numbers carry 17 significant digits in
// the shorter of fixed and exponent notation, which reads back bit for bit.
class Lines {
 public:
  explicit Lines(std::string& text) : text_(text) {}
  Lines& operator<<(const std::string& word) {
    text_ += word;
    return *this;
  }
  Lines& operator<<(const char* word) {
    text_ += word;
    return *this;
  }
  Lines& operator<<(char ch) {
    text_ += ch;
    return *this;
  }
  Lines& operator<<(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    text_.append(buffer, result.ptr);
    return *this;
  }
  Lines& operator<<(std::int64_t value) {
    text_ += std::to_string(value);
    return *this;
  }

 private:
  std::string& text_;
};

void write_columns(const Model& model, const std::string& objective, Lines& out) {
  const std::size_t n = model.c.size();
  const Sparse columns = model.A.transpose();
  bool integer_state = false;
  std::int64_t marker = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const std::string& name = model.variable_names[j];
    const bool integer = model.var_types[j] != VarType::continuous;
    if (integer != integer_state) {
      out << " MARK" << marker << " 'MARKER' '" << (integer ? "INTORG" : "INTEND") << "'\n";
      ++marker;
      integer_state = integer;
    }
    out << ' ' << name << ' ' << objective << ' ' << model.c[j] * model.sense << '\n';
    for (std::int64_t k = columns.row_ptr[j]; k < columns.row_ptr[j + 1]; ++k)
      out << ' ' << name << ' ' << model.row_names[columns.col_idx[k]] << ' ' << columns.values[k]
          << '\n';
  }
  if (integer_state) out << " MARK" << marker << " 'MARKER' 'INTEND'\n";
}

void write_bounds(const Model& model, Lines& out) {
  out << "BOUNDS\n";
  for (std::size_t j = 0; j < model.c.size(); ++j) {
    const std::string& name = model.variable_names[j];
    const double lo = model.col_lower[j];
    const double hi = model.col_upper[j];
    if (model.var_types[j] == VarType::binary) out << " BV BND " << name << '\n';
    if (lo == hi) {
      out << " FX BND " << name << ' ' << lo << '\n';
      continue;
    }
    if (finite(lo))
      out << " LO BND " << name << ' ' << lo << '\n';
    else
      out << " MI BND " << name << '\n';
    if (finite(hi)) out << " UP BND " << name << ' ' << hi << '\n';
  }
}

void write_quadratic(const Model& model, Lines& out) {
  if (!model.is_qp()) return;
  out << "QUADOBJ\n";
  const auto& names = model.variable_names;
  for (std::size_t j = 0; j < model.d.size(); ++j)
    if (model.d[j] != 0.0)
      out << ' ' << names[j] << ' ' << names[j] << ' ' << model.d[j] * model.sense << '\n';
  const Sparse& Q = model.Q;
  for (std::int64_t r = 0; r + 1 < static_cast<std::int64_t>(Q.row_ptr.size()); ++r)
    for (std::int64_t k = Q.row_ptr[r]; k < Q.row_ptr[r + 1]; ++k)
      if (Q.col_idx[k] >= r)
        out << ' ' << names[r] << ' ' << names[Q.col_idx[k]] << ' ' << Q.values[k] * model.sense
            << '\n';
}

}  // namespace

std::string mps_text(const Model& model) {
  check_names(model);
  check_numbers(model);
  const RowForm rows = row_form(model);
  const std::string objective = objective_row_name(model);
  const std::size_t m = model.row_lower.size();

  std::string text;
  text.reserve(64 * (model.c.size() + m + model.A.values.size() + model.Q.values.size()) + 256);
  Lines out(text);
  out << "NAME          " << model.name << '\n';
  out << "OBJSENSE\n" << (model.sense == 1.0 ? " MIN\n" : " MAX\n");
  out << "ROWS\n"
      << " N  " << objective << '\n';
  for (std::size_t i = 0; i < m; ++i)
    out << ' ' << rows.kind[i] << "  " << model.row_names[i] << '\n';

  out << "COLUMNS\n";
  write_columns(model, objective, out);

  out << "RHS\n"
      << " RHS1 " << objective << ' ' << -model.offset * model.sense << '\n';
  for (std::size_t i = 0; i < m; ++i)
    out << " RHS1 " << model.row_names[i] << ' ' << rows.rhs[i] << '\n';

  bool ranges_written = false;
  for (std::size_t i = 0; i < m; ++i) {
    if (rows.range[i] == 0.0) continue;
    if (!ranges_written) out << "RANGES\n";
    ranges_written = true;
    out << " RNG1 " << model.row_names[i] << ' ' << rows.range[i] << '\n';
  }

  write_bounds(model, out);
  write_quadratic(model, out);
  out << "ENDATA\n";
  return text;
}

void write_mps(const Model& model, std::ostream& output) {
  model.validate();
  const std::string text = mps_text(model);
  output.precision(17);
  output << text;
}

}  // namespace movarek
