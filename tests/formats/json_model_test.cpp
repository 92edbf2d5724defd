/*
 * Checks the JSON model format from both ends: model_json turns a Model into an nlohmann::json
 * document, and model_from_json reads one back from a stream. parse_json_bound and
 * parse_json_index are also tested on their own. The writer undoes the stored maximisation
 * negation, so the document holds the objective as written, and the reader negates it again. The
 * tests compare exact written values, round trips through dumped text, the defaults and looser
 * forms the reader accepts, and error texts that come either from the reader or unchanged from the
 * JSON library.
 */
#include "formats/json_model.hpp"

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "movarek/formats.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::expect_error;
using testing::expect_error_containing;

constexpr double kInf = std::numeric_limits<double>::infinity();

// model_from_json reads from a stream, so this wrapper lets each test hand a document literal
// straight in.
Model from_text(const std::string& text) {
  std::istringstream input(text);
  return model_from_json(input);
}

// A maximisation QP with every kind of column, infinite bounds on both sides
// and a row-free column, stored as readers store it.
Model sample_model() {
  Model m;
  m.name = "sample";
  // A sense of -1 means that c, d, Q and offset below are stored negated. The writer multiplies
  // them by -1, so c = {-3, 0, 1} is written as {3, -0, -1} and the offset -7 as 7.
  m.sense = -1.0;
  m.variable_names = {"x", "y", "b"};
  m.c = {-3, 0, 1};
  m.d = {1, 0, 0};
  m.col_lower = {-kInf, 0, 0};
  m.col_upper = {4, kInf, 1};
  m.var_types = {VarType::continuous, VarType::integer, VarType::binary};
  // Both off-diagonal triples carry 0.5, so Q is exactly symmetric; the reader refuses a matrix
  // whose mirrored entries differ, as the Errors cases show.
  m.Q = Sparse::build(3, 3, {{0, 1, 0.5}, {1, 0, 0.5}, {1, 1, 2}});
  m.offset = -7;
  m.row_names = {"c1", "c2"};
  m.row_lower = {-kInf, 1};
  m.row_upper = {10, kInf};
  m.A = Sparse::build(2, 3, {{0, 0, 1}, {0, 1, 2}, {1, 2, -1}});
  m.validate();
  return m;
}

// Infinite bounds are written as null, and column types as lower-case words. Each constraint lists
// its stored entries of A as a map from variable name to coefficient.
TEST(JsonModel, WritesTheModelInItsOwnSense) {
  const json doc = model_json(sample_model());
  EXPECT_EQ(doc["name"], "sample");
  EXPECT_EQ(doc["sense"], "max");
  EXPECT_EQ(doc["objective"]["linear"], json({3.0, -0.0, -1.0}));
  EXPECT_EQ(doc["objective"]["quadratic_diagonal"], json({-1.0, -0.0, -0.0}));
  EXPECT_EQ(doc["objective"]["offset"], 7.0);
  EXPECT_EQ(doc["objective"]["quadratic_sparse"],
            json::parse("[[0, 1, -0.5], [1, 0, -0.5], [1, 1, -2.0]]"));
  EXPECT_EQ(doc["variables"], json::parse(R"([
      {"name": "x", "lb": null, "ub": 4.0, "type": "continuous"},
      {"name": "y", "lb": 0.0, "ub": null, "type": "integer"},
      {"name": "b", "lb": 0.0, "ub": 1.0, "type": "binary"}])"));
  EXPECT_EQ(doc["constraints"], json::parse(R"([
      {"name": "c1", "lb": null, "ub": 10.0, "coefficients": {"x": 1.0, "y": 2.0}},
      {"name": "c2", "lb": 1.0, "ub": null, "coefficients": {"b": -1.0}}])"));
  // Keys are listed alphabetically in the text.
  const std::string text = doc.dump();
  // nlohmann::json keeps object members in a sorted map by default, so dump() prints "constraints"
  // before "name" and "objective" before "variables".
  EXPECT_LT(text.find("\"constraints\""), text.find("\"name\":\"sample\""));
  EXPECT_LT(text.find("\"objective\""), text.find("\"variables\""));
}

TEST(JsonModel, RoundTripKeepsTheModel) {
  const Model original = sample_model();
  const Model back = from_text(model_json(original).dump(2) + "\n");
  EXPECT_EQ(back.fingerprint(), original.fingerprint());
  EXPECT_EQ(back.name, original.name);
  EXPECT_EQ(back.variable_names, original.variable_names);
  EXPECT_EQ(back.row_names, original.row_names);
  EXPECT_EQ(back.c, original.c);
  EXPECT_EQ(back.Q.values, original.Q.values);

  // Without stored quadratic values there is no "quadratic_sparse", and the
  // matrix comes back as the empty default.
  Model linear = original;
  linear.Q = Sparse::build(3, 3, {});
  linear.d = {0, 0, 0};
  const json doc = model_json(linear);
  EXPECT_FALSE(doc["objective"].contains("quadratic_sparse"));
  const Model linear_back = from_text(doc.dump());
  // An empty Q comes back with no row pointers at all, unlike the {0} that A gets with zero rows,
  // yet the fingerprints still match.
  EXPECT_TRUE(linear_back.Q.row_ptr.empty());
  EXPECT_EQ(linear_back.fingerprint(), linear.fingerprint());
}

TEST(JsonModel, SmallestDocument) {
  // Only variables, constraints and objective.linear are required. The name falls back to "model"
  // and the sense to minimisation (1.0), and a constraint matrix with zero rows still holds the
  // single row pointer 0.
  const Model m = from_text(R"({"variables": [], "constraints": [], "objective": {"linear": []}})");
  EXPECT_EQ(m.name, "model");
  EXPECT_EQ(m.sense, 1.0);
  EXPECT_TRUE(m.c.empty());
  EXPECT_TRUE(m.row_names.empty());
  EXPECT_EQ(m.A.row_ptr, std::vector<std::int64_t>{0});
}

TEST(JsonModel, ReaderDefaultsAndForgivingForms) {
  // Each forgiving form appears in one document: sense in any case, variables as an object, bounds
  // as strings or null, rows without names, empty or null coefficients, and text after the closing
  // brace.
  const Model m = from_text(R"({
      "sense": "MAXIMIZE",
      "variables": {"b": {"name": "x", "lb": "-inf", "ub": "+inf"},
                    "a": {"name": "y"},
                    "c": {"name": "z", "lb": -1, "ub": 5, "type": "binary"},
                    "d": {"name": "w", "lb": null, "ub": "INF", "type": "integer"}},
      "objective": {"linear": [1, 2, 3, 4], "quadratic_diagonal": [0, 0, 0, -1],
                    "quadratic_sparse": [[0, 0, -1], [0, 0, -1.5]], "offset": 2},
      "constraints": [{"coefficients": {"x": 1, "y": 1}, "ub": 3},
                      {"name": "named", "lb": "-Inf", "coefficients": []},
                      {"coefficients": null, "lb": 0}]
    } trailing text that is never examined)");
  EXPECT_EQ(m.sense, -1.0);
  // Variables given as an object are taken in key order a, b, c, d, not in written order, which
  // gives y, x, z, w.
  EXPECT_EQ(m.variable_names, (std::vector<std::string>{"y", "x", "z", "w"}));
  // A missing lb defaults to 0 and a missing ub to infinity, while null or "-inf" gives minus
  // infinity. Binary z comes out as [0, 1] although the document says -1 and 5.
  EXPECT_EQ(m.col_lower, (std::vector<double>{0, -kInf, 0, -kInf}));
  EXPECT_EQ(m.col_upper, (std::vector<double>{kInf, kInf, 1, kInf}));
  EXPECT_EQ(m.var_types, (std::vector<VarType>{VarType::continuous, VarType::continuous,
                                               VarType::binary, VarType::integer}));
  EXPECT_EQ(m.c, (std::vector<double>{-1, -2, -3, -4}));
  EXPECT_EQ(m.d, (std::vector<double>{0, 0, 0, 1}));
  // The two (0, 0) triples give -1 + -1.5 = -2.5, which is stored as 2.5.
  EXPECT_EQ(m.Q.values, std::vector<double>{2.5});  // duplicates summed, times the sense
  EXPECT_EQ(m.offset, -2);
  // An unnamed row is called r followed by its position among all rows, so the third row is r2
  // even though only two rows lack names.
  EXPECT_EQ(m.row_names, (std::vector<std::string>{"r0", "named", "r2"}));
  EXPECT_EQ(m.row_lower, (std::vector<double>{-kInf, -kInf, 0}));
  EXPECT_EQ(m.row_upper, (std::vector<double>{3, kInf, kInf}));
  // Coefficients name columns y (index 0) and x (index 1).
  EXPECT_EQ(m.A.row_ptr, (std::vector<std::int64_t>{0, 2, 2, 2}));
  EXPECT_EQ(m.A.col_idx, (std::vector<std::int64_t>{0, 1}));
}

TEST(JsonModel, Bounds) {
  struct Case {
    json value;
    double fallback, expected;
  };
  // Null gives the fallback, and any sign and letter case of inf is accepted. An unsigned "inf"
  // means plus infinity even when the fallback is minus infinity, and plain and unsigned numbers
  // pass through.
  const Case cases[] = {
      {nullptr, -kInf, -kInf}, {nullptr, kInf, kInf}, {"inf", -kInf, kInf},
      {"+Inf", 0, kInf},       {"-INF", 0, -kInf},    {2.5, 0, 2.5},
      {-3, 0, -3},             {7u, 0, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_json_bound(c.value, c.fallback), c.expected) << c.value;
  // Only the inf spellings are accepted as strings. Any other text is refused by the reader
  // itself, while booleans and arrays fail inside the library's number conversion.
  expect_error([] { parse_json_bound("infinity", 0); }, "Invalid bound string");
  expect_error_containing([] { parse_json_bound(true, 0); }, "type must be number, but is boolean");
  expect_error_containing([] { parse_json_bound(json::array(), 0); }, "type must be number, but is array");
}

TEST(JsonModel, QuadraticIndices) {
  // An index may be signed, unsigned or a float with no fraction, and must lie in [0, n), here [0,
  // 3).
  EXPECT_EQ(parse_json_index(json(2), 3), 2);
  EXPECT_EQ(parse_json_index(json(2u), 3), 2);
  EXPECT_EQ(parse_json_index(json(1.0), 3), 1);
  // Refused values are fractions, negatives, n itself in integer and float form, and values at the
  // far ends of the 64-bit integer ranges or beyond them. Each message ends with the value as
  // dumped.
  const json refused[] = {json(1e300), json(2.5), json(-1), json(3), json(3.0), json(-0.5),
                          json(18446744073709551615u), json(-9223372036854775807 - 1)};
  for (const json& value : refused)
    expect_error([&] { parse_json_index(value, 3); },
                 "quadratic_sparse index must be an integer in [0, n): " + value.dump(),
                 value.dump());
  // A string is not converted to a number; the library's type error comes through instead.
  expect_error_containing([] { parse_json_index(json("1"), 3); }, "type must be number, but is string");
}

TEST(JsonModel, Errors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Errors the reader raises in its own words: a repeated name, a type word in the wrong case, an
  // unknown bound string, a short quadratic triple, the old "quadratic" key, an unknown column in
  // a row, a linear length that differs from the variable count, and lb above ub.
  const Case own[] = {
      {R"({"variables": [{"name": "x"}, {"name": "x"}], "constraints": [], "objective": {"linear": [0, 0]}})",
       "Duplicate variable"},
      {R"({"variables": [{"name": "x", "type": "Binary"}], "constraints": [], "objective": {"linear": [0]}})",
       "Unknown variable type"},
      {R"({"variables": [{"name": "x", "ub": "infinity"}], "constraints": [], "objective": {"linear": [0]}})",
       "Invalid bound string"},
      {R"({"variables": [{"name": "x"}], "constraints": [], "objective": {"linear": [0], "quadratic_sparse": [[0, 0]]}})",
       "quadratic_sparse entries must be [row,column,value]"},
      {R"({"variables": [{"name": "x"}], "constraints": [], "objective": {"linear": [0], "quadratic": [[1]]}})",
       "Use explicit symmetric quadratic_sparse triples"},
      {R"({"variables": [{"name": "x"}], "constraints": [{"coefficients": {"z": 1}}], "objective": {"linear": [0]}})",
       "Unknown variable: z"},
      {R"({"sense": "maximise", "variables": [], "constraints": [], "objective": {"linear": []}})",
       "Unknown objective sense"},
      {R"({"variables": [{"name": "x"}], "constraints": [], "objective": {"linear": [0], "quadratic_sparse": [[1e300, 0, 1]]}})",
       "quadratic_sparse index must be an integer in [0, n): 1e+300"},
      {R"({"variables": [{"name": "x"}, {"name": "y"}], "constraints": [], "objective": {"linear": [0, 0], "quadratic_sparse": [[0, 1, 1]]}})",
       "Quadratic matrix must be exactly symmetric"},
      {R"({"variables": [{"name": "x"}, {"name": "y"}], "constraints": [], "objective": {"linear": [0]}})",
       "Inconsistent model dimensions"},
      {R"({"variables": [{"name": "x", "lb": 2, "ub": 1}], "constraints": [], "objective": {"linear": [0]}})",
       "Invalid bounds for x"},
  };
  for (const auto& c : own) expect_error([&] { from_text(c.text); }, c.message, c.text);

  // The JSON library's own errors pass through with its texts.
  const Case library[] = {
      {R"({"variables": [], "constraints": [], "objective": {"linear": [}})", "parse error"},
      {R"([1, 2])", "cannot use value() with array"},
      {R"({"constraints": [], "objective": {"linear": []}})", "key 'variables' not found"},
      {R"({"variables": [], "objective": {"linear": []}})", "key 'constraints' not found"},
      {R"({"variables": [], "constraints": []})", "key 'objective' not found"},
      {R"({"variables": [], "constraints": [], "objective": {}})", "key 'linear' not found"},
      {R"({"variables": [{"lb": 0}], "constraints": [], "objective": {"linear": []}})", "key 'name' not found"},
      {R"({"variables": [], "constraints": [{}], "objective": {"linear": []}})", "key 'coefficients' not found"},
      {R"({"variables": [3], "constraints": [], "objective": {"linear": []}})", "cannot use at() with number"},
      {R"({"variables": [], "constraints": [], "objective": []})", "cannot use at() with array"},
      {R"({"variables": [{"name": 5}], "constraints": [], "objective": {"linear": [0]}})", "type must be string, but is number"},
      {R"({"variables": [{"name": "x", "lb": true}], "constraints": [], "objective": {"linear": [0]}})", "type must be number, but is boolean"},
      {R"({"variables": [], "constraints": [], "objective": {"linear": {}}})", "type must be array, but is object"},
      {R"({"variables": [{"name": "x"}], "constraints": [{"coefficients": [1]}], "objective": {"linear": [0]}})", "cannot use key() for non-object iterators"},
      {R"({"variables": [{"name": "x"}], "constraints": [], "objective": {"linear": [0], "quadratic_sparse": [{"a": 0, "b": 0, "c": 1}]}})", "cannot use operator[] with a numeric argument with object"},
  };
  // These cases match by containment, because the library puts its own exception prefix and
  // positions around these texts.
  for (const auto& c : library) expect_error_containing([&] { from_text(c.text); }, c.message, c.text);
}

}  // namespace
}  // namespace movarek
