#include <istream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formats/parse_helpers.hpp"
#include "formats/qplib_tokenizer.hpp"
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

// prefix + 1 .. prefix + count, with the given names put in place.
std::vector<std::string> name_list(const char* prefix, std::int64_t count,
                                   const GivenNames& given) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (std::int64_t k = 1; k <= count; ++k) names.push_back(prefix + std::to_string(k));
  for (const auto& [index, name] : given) names[static_cast<std::size_t>(index)] = name;
  return names;
}

}  // namespace

// The declared sizes may be far larger than the file: nothing of their size
// is allocated until the whole input has been read and checked, so a short
// file that declares a huge model fails before it costs memory.
Model read_qplib(std::istream& input) {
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

  model.variable_names = name_list("x", n, variable_names);
  model.c = qplib_values(linear, n);
  model.d.assign(static_cast<std::size_t>(n), 0.0);
  for (const auto& [i, v] : diagonal) model.d[static_cast<std::size_t>(i)] += v;
  model.col_lower = qplib_values(col_lower, n);
  model.col_upper = qplib_values(col_upper, n);
  model.var_types.assign(static_cast<std::size_t>(n), VarType::continuous);
  model.row_lower = qplib_values(row_lower, m);
  model.row_upper = qplib_values(row_upper, m);
  model.row_names = name_list("r", m, row_names);
  model.A = Sparse::build(m, n, std::move(entries));
  model.Q = Sparse::build(n, n, std::move(quadratic));
  finalize_model(model);
  return model;
}

}  // namespace movarek
