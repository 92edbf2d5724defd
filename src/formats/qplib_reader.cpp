#include <istream>
#include <stdexcept>
#include <string>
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
  std::string line;
  while (std::getline(tokens.input, line)) {
    const std::size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    if (!trim_view(line).empty()) fail("Unexpected QPLIB trailing data");
  }
}

}  // namespace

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
  for (std::int64_t j = 1; j <= n; ++j) add_variable(model, "x" + std::to_string(j));

  std::vector<Entry> quadratic;
  if (code[0] != 'L') {
    const std::int64_t count = read_qplib_count(tokens);
    for (std::int64_t e = 0; e < count; ++e) {
      const std::int64_t i = read_qplib_index(tokens, n);
      const std::int64_t j = read_qplib_index(tokens, n);
      const double v = next_number(tokens);
      if (i < j) fail("QPLIB quadratic entries require lower triangle");
      if (i == j) {
        model.d[i] += v;
      } else {
        quadratic.push_back({i, j, v});
        quadratic.push_back({j, i, v});
      }
    }
  }

  model.c.assign(static_cast<std::size_t>(n), next_number(tokens));
  const std::int64_t linear = read_qplib_count(tokens);
  for (std::int64_t e = 0; e < linear; ++e) {
    const std::int64_t j = read_qplib_index(tokens, n);
    model.c[j] = next_number(tokens);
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
  if (m > 0) {
    read_qplib_vector(tokens, marker, model.row_lower, m);
    read_qplib_vector(tokens, marker, model.row_upper, m);
  }
  read_qplib_vector(tokens, marker, model.col_lower, n);
  read_qplib_vector(tokens, marker, model.col_upper, n);

  // Starting points (primal values, constraint duals, bound duals) are read
  // for their syntax and dropped.
  skip_qplib_vector(tokens, n);
  if (m > 0) skip_qplib_vector(tokens, m);
  skip_qplib_vector(tokens, n);

  const std::int64_t variable_names = read_qplib_count(tokens);
  for (std::int64_t e = 0; e < variable_names; ++e) {
    const std::int64_t j = read_qplib_index(tokens, n);
    model.variable_names[j] = next_qplib_token(tokens);
  }
  for (std::int64_t i = 1; i <= m; ++i) model.row_names.push_back("r" + std::to_string(i));
  const std::int64_t row_names = read_qplib_count(tokens);
  for (std::int64_t e = 0; e < row_names; ++e) {
    const std::int64_t i = read_qplib_index(tokens, m);
    model.row_names[i] = next_qplib_token(tokens);
  }
  expect_end(tokens);

  model.A = Sparse::build(m, n, std::move(entries));
  model.Q = Sparse::build(n, n, std::move(quadratic));
  finalize_model(model);
  return model;
}

}  // namespace movarek
