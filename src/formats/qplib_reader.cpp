#include <algorithm>
#include <charconv>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/parse_helpers.hpp"
#include "formats/qplib_tokenizer.hpp"
#include "model/name_table.hpp"
#include "movarek/formats.hpp"

namespace movarek {

namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

bool supported_class(const std::string& code) {
  return code.size() == 3 &&
         (code[0] == 'C' || code[0] == 'D' || code[0] == 'L' || code[0] == 'Q') && code[1] == 'C' &&
         (code[2] == 'L' || code[2] == 'B');
}

double next_number(QplibTokenizer& tokens) { return parse_finite_view(next_qplib_token(tokens)); }

// Nothing but blank and comment lines may follow the constraint names.
void expect_end(QplibTokenizer& tokens) {
  if (qplib_line_has_word(tokens)) fail("Unexpected QPLIB trailing data");
  while (next_qplib_line(tokens))
    if (!trim_view(tokens.line).empty()) fail("Unexpected QPLIB trailing data");
}

using GivenNames = std::vector<std::pair<std::int64_t, std::string>>;

// The (index, name) pairs of a names section.
GivenNames read_names(QplibTokenizer& tokens, std::int64_t limit) {
  GivenNames names;
  const std::int64_t count = read_qplib_count(tokens);
  for (std::int64_t e = 0; e < count; ++e) {
    const std::int64_t index = read_qplib_index(tokens, limit);
    names.emplace_back(index, next_qplib_token(tokens));
  }
  return names;
}

// prefix + 1 .. prefix + count into names (whose room is kept), with the
// given names put in place.
void name_list(const char* prefix, std::int64_t count, const GivenNames& given,
               std::vector<std::string>& names) {
  names.clear();
  char text[32];
  const std::size_t stem = std::strlen(prefix);
  std::memcpy(text, prefix, stem);
  for (std::int64_t k = 1; k <= count; ++k) {
    const auto end = std::to_chars(text + stem, text + sizeof text, k).ptr;
    names.emplace_back(text, end);
  }
  for (const auto& [index, name] : given) names[static_cast<std::size_t>(index)] = name;
}

// k when name is prefix + k as name_list writes it (decimal digits without a
// leading zero) with 1 <= k <= count, else 0.
std::int64_t default_number(std::string_view name, std::string_view prefix, std::int64_t count) {
  if (!name.starts_with(prefix)) return 0;
  const std::string_view digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 18 || digits[0] == '0') return 0;
  std::int64_t k = 0;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return 0;
    k = 10 * k + (ch - '0');
  }
  return k <= count ? k : 0;
}

// Whether the names name_list made are all nonempty and distinct, looking
// at the given names only: the default names differ from each other, so a
// clash needs a given name, equal to another given one or to a default
// name still in place.
bool distinct_names(const char* prefix, const GivenNames& given,
                    const std::vector<std::string>& names) {
  std::vector<std::int64_t> renamed;
  renamed.reserve(given.size());
  for (const auto& entry : given) renamed.push_back(entry.first);
  std::sort(renamed.begin(), renamed.end());
  renamed.erase(std::unique(renamed.begin(), renamed.end()), renamed.end());
  const auto count = static_cast<std::int64_t>(names.size());
  NameTable seen(names, renamed.size());
  for (const std::int64_t index : renamed) {
    const std::string_view name = names[static_cast<std::size_t>(index)];
    if (name.empty() || seen.insert(name, name_hash(name), static_cast<std::size_t>(index)) >= 0)
      return false;
    const std::int64_t k = default_number(name, prefix, count);
    if (k > 0 && !std::binary_search(renamed.begin(), renamed.end(), k - 1)) return false;
  }
  return true;
}

// The sizes the file declares, once read.
struct DeclaredSize {
  std::int64_t columns = -1;
  std::int64_t rows = -1;
};

// The declared sizes may be far larger than the file: nothing of their size
// is allocated until the whole input has been read and checked, so a short
// file that declares a huge model fails before it costs memory.
Model read_qplib_model(std::istream& input, DeclaredSize& declared) {
  QplibTokenizer tokens(input);
  Model model;
  model.name = next_qplib_token(tokens);
  const std::string code = next_qplib_token(tokens);
  const std::string sense = next_qplib_token(tokens);
  if (!supported_class(code))
    fail("UNSUPPORTED QPLIB class: continuous linear constraints/box only");
  set_objective_sense(model, sense);

  const std::int64_t n = read_qplib_count(tokens);
  const std::int64_t m = code[2] == 'L' ? read_qplib_count(tokens) : 0;
  declared = {n, m};

  std::vector<Entry> quadratic;
  std::vector<std::pair<std::int64_t, double>> diagonal;
  if (code[0] != 'L') {
    const std::int64_t count = read_qplib_count(tokens);
    for (std::int64_t e = 0; e < count; ++e) {
      const std::int64_t i = read_qplib_index(tokens, n);
      const std::int64_t j = read_qplib_index(tokens, n);
      const double v = next_number(tokens);
      if (i < j) fail("QPLIB quadratic entries require lower triangle");
      if (i == j) {
        diagonal.emplace_back(i, v);
      } else {
        quadratic.push_back({i, j, v});
        quadratic.push_back({j, i, v});
      }
    }
  }

  QplibVector linear;
  linear.fallback = next_number(tokens);
  const std::int64_t linear_count = read_qplib_count(tokens);
  for (std::int64_t e = 0; e < linear_count; ++e) {
    const std::int64_t j = read_qplib_index(tokens, n);
    linear.entries.emplace_back(j, next_number(tokens));
  }
  model.offset = next_number(tokens);

  std::vector<Entry> entries;
  if (m > 0) {
    const std::int64_t count = read_qplib_count(tokens);
    for (std::int64_t e = 0; e < count; ++e) {
      const std::int64_t i = read_qplib_index(tokens, m);
      const std::int64_t j = read_qplib_index(tokens, n);
      entries.push_back({i, j, next_number(tokens)});
    }
  }

  const long double marker = qplib_number(next_qplib_token(tokens));
  if (!(marker > 0.0L)) fail("Invalid QPLIB infinity marker");
  QplibVector row_lower, row_upper;
  if (m > 0) {
    row_lower = read_qplib_vector(tokens, marker, m);
    row_upper = read_qplib_vector(tokens, marker, m);
  }
  const QplibVector col_lower = read_qplib_vector(tokens, marker, n);
  const QplibVector col_upper = read_qplib_vector(tokens, marker, n);

  // Starting points (primal values, constraint duals, bound duals) are read
  // for their syntax and dropped.
  skip_qplib_vector(tokens, n);
  if (m > 0) skip_qplib_vector(tokens, m);
  skip_qplib_vector(tokens, n);

  const GivenNames variable_names = read_names(tokens, n);
  const GivenNames row_names = read_names(tokens, m);
  expect_end(tokens);

  // Every array of the model is asked for before any is filled: a model
  // that the system cannot hold fails here at once, before the reader has
  // spent time and memory on part of it.
  const auto columns = static_cast<std::size_t>(n), rows = static_cast<std::size_t>(m);
  model.variable_names.reserve(columns);
  model.row_names.reserve(rows);
  for (auto* values : {&model.c, &model.d, &model.col_lower, &model.col_upper})
    values->reserve(columns);
  model.var_types.reserve(columns);
  model.row_lower.reserve(rows);
  model.row_upper.reserve(rows);
  model.A = Sparse::build(m, n, std::move(entries));
  model.Q = Sparse::build(n, n, std::move(quadratic));

  name_list("x", n, variable_names, model.variable_names);
  qplib_values(linear, n, model.c);
  model.d.assign(columns, 0.0);
  for (const auto& [i, v] : diagonal) model.d[static_cast<std::size_t>(i)] += v;
  qplib_values(col_lower, n, model.col_lower);
  qplib_values(col_upper, n, model.col_upper);
  model.var_types.assign(columns, VarType::continuous);
  qplib_values(row_lower, m, model.row_lower);
  qplib_values(row_upper, m, model.row_upper);
  name_list("r", m, row_names, model.row_names);
  // Names are checked here, at the cost of the names the file gives; only
  // when they clash does validation go through them all, for its message.
  if (distinct_names("x", variable_names, model.variable_names) &&
      distinct_names("r", row_names, model.row_names))
    finalize_named_model(model);
  else
    finalize_model(model);
  return model;
}

}  // namespace

Model read_qplib(std::istream& input) {
  DeclaredSize declared;
  return read_within_memory([&] { return read_qplib_model(input, declared); },
                            [&] {
                              std::string size = "QPLIB file";
                              if (declared.rows >= 0)
                                size += " declares " + std::to_string(declared.columns) +
                                        " columns and " + std::to_string(declared.rows) + " rows";
                              return size;
                            });
}

}  // namespace movarek
