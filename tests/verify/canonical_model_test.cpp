#include "verify/canonical_model.hpp"

#include <cmath>
#include <iterator>
#include <set>

#include "movarek/certificate.hpp"
#include "support/test_support.hpp"
#include "verify/test_models.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::kInf;
using testing::make_model;

// Columns x (continuous, [0, 4]) and y (integer, [0, +inf)), row c1:
// x + y >= 1, objective x + 2y + x^2 + xy + y^2 + 3, with the diagonal of
// H = [[2, 1], [1, 2]] held in d or in Q.
Model worked_example(bool diagonal_in_d) {
  Model model = make_model({1.0, 2.0}, {0.0, 0.0}, {4.0, kInf}, {1.0}, {kInf},
                           {{0, 0, 1.0}, {0, 1, 1.0}});
  model.variable_names = {"x", "y"};
  model.row_names = {"c1"};
  model.var_types[1] = VarType::integer;
  model.offset = 3.0;
  if (diagonal_in_d) {
    model.d = {2.0, 2.0};
    model.Q = Sparse::build(2, 2, {{0, 1, 1.0}, {1, 0, 1.0}});
  } else {
    model.Q = Sparse::build(2, 2, {{0, 0, 2.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, 2.0}});
  }
  return model;
}

const char* const kWorkedText =
    R"({"offset":3.0,"quadratic":{"x":{"x":2.0,"y":1.0},"y":{"x":1.0,"y":2.0}},)"
    R"("rows":{"c1":[1.0,"infinity",{"x":1.0,"y":1.0}]},"sense":1.0,)"
    R"("variables":{"x":[0.0,4.0,1.0,0],"y":[0.0,"infinity",2.0,1]}})";

TEST(CanonicalModel, WorkedExampleByteForByte) {
  for (bool in_d : {true, false}) {
    const Model model = worked_example(in_d);
    EXPECT_EQ(canonical_model_text(model), kWorkedText) << in_d;
    EXPECT_EQ(certificate_fingerprint(model), sha256_hex(std::string(kWorkedText))) << in_d;
  }
  // Maximising -x - 2y - x^2 - xy - y^2 - 3 stores the same minimisation form
  // (the reader multiplies by the sense), so only "sense" differs.
  Model max_model = worked_example(true);
  max_model.sense = -1.0;
  std::string expected = kWorkedText;
  expected.replace(expected.find("\"sense\":1.0"), 11, "\"sense\":-1.0");
  EXPECT_EQ(canonical_model_text(max_model), expected);
}

TEST(CanonicalModel, FingerprintIgnoresOrderButNotNames) {
  const Model model = worked_example(true);
  const std::string base = certificate_fingerprint(model);

  // Columns swapped with everything that belongs to them, and a second row
  // added in both orders.
  Model swapped = make_model({2.0, 1.0}, {0.0, 0.0}, {kInf, 4.0}, {1.0}, {kInf},
                             {{0, 0, 1.0}, {0, 1, 1.0}});
  swapped.variable_names = {"y", "x"};
  swapped.row_names = {"c1"};
  swapped.var_types[0] = VarType::integer;
  swapped.offset = 3.0;
  swapped.d = {2.0, 2.0};
  swapped.Q = Sparse::build(2, 2, {{0, 1, 1.0}, {1, 0, 1.0}});
  EXPECT_EQ(certificate_fingerprint(swapped), base);

  Model two_rows = model;
  two_rows.A = Sparse::build(2, 2, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 5.0}});
  two_rows.row_lower = {1.0, -kInf};
  two_rows.row_upper = {kInf, 7.0};
  two_rows.row_names = {"c1", "c2"};
  Model rows_swapped = two_rows;
  rows_swapped.A = Sparse::build(2, 2, {{1, 0, 1.0}, {1, 1, 1.0}, {0, 1, 5.0}});
  rows_swapped.row_lower = {-kInf, 1.0};
  rows_swapped.row_upper = {7.0, kInf};
  rows_swapped.row_names = {"c2", "c1"};
  EXPECT_EQ(certificate_fingerprint(rows_swapped), certificate_fingerprint(two_rows));
  EXPECT_NE(certificate_fingerprint(two_rows), base);

  Model renamed = model;
  renamed.variable_names[0] = "z";
  EXPECT_NE(certificate_fingerprint(renamed), base);
  Model row_renamed = model;
  row_renamed.row_names[0] = "c9";
  EXPECT_NE(certificate_fingerprint(row_renamed), base);
  Model retyped = model;
  retyped.var_types[0] = VarType::integer;
  EXPECT_NE(certificate_fingerprint(retyped), base);
}

TEST(CanonicalModel, ValueForms) {
  Model model = make_model({-0.0, 1.5}, {-0.0, -kInf}, {1.0, kInf}, {-0.0}, {kInf},
                           {{0, 0, 1e-5}, {0, 1, 1.5e20}});
  model.variable_names = {"a\"b\\c", "tab\there\x1f"};
  model.var_types[1] = VarType::binary;
  model.col_lower[1] = 0.0;
  model.col_upper[1] = 1.0;
  model.d = {3.0, 0.0};
  model.Q = Sparse::build(2, 2, {{0, 0, -3.0}});  // cancels d exactly for column 0
  const std::string text = canonical_model_text(model);
  EXPECT_EQ(text,
            R"({"offset":0.0,"quadratic":{"a\"b\\c":{},"tab\there\u001f":{}},)"
            R"("rows":{"r0":[0.0,"infinity",{"a\"b\\c":1e-05,"tab\there\u001f":1.5e+20}]},)"
            R"("sense":1.0,"variables":{"a\"b\\c":[0.0,1.0,0.0,0],)"
            R"("tab\there\u001f":[0.0,1.0,1.5,2]}})");
}

TEST(CanonicalModel, NumberJson) {
  EXPECT_EQ(number_json(std::nan("")), "infinity");
  EXPECT_EQ(number_json(kInf), "infinity");
  EXPECT_EQ(number_json(-kInf), "-infinity");
  EXPECT_EQ(number_json(-0.0).dump(), "0.0");
  EXPECT_EQ(number_json(1e15).dump(), "1e+15");
  EXPECT_EQ(number_json(1e14).dump(), "100000000000000.0");
  EXPECT_EQ(number_json(0.0001).dump(), "0.0001");
  EXPECT_TRUE(number_json(2.0).is_number_float());
}

TEST(CanonicalModel, FingerprintRefusals) {
  Model duplicate = worked_example(true);
  duplicate.variable_names = {"x", "x"};
  testing::expect_error([&] { certificate_fingerprint(duplicate); }, "Duplicate/empty variable name");
  // A name that is not UTF-8 is hashed by its own bytes, not as the U+FFFD
  // that documents write for it.
  Model bad_name = worked_example(true);
  bad_name.row_names = {"c\xff"};
  Model replaced = worked_example(true);
  replaced.row_names = {"c\xef\xbf\xbd"};
  EXPECT_NE(certificate_fingerprint(bad_name), certificate_fingerprint(replaced));
}

// Certificates written before names that are not UTF-8 were told apart keep
// their fingerprints: valid names, ASCII or not, are hashed as the library
// writes them. The digest is the one these names have always had.
TEST(CanonicalModel, ValidNamesKeepTheirFingerprint) {
  Model model = worked_example(true);
  model.variable_names = {"\xce\xbe", "y\xe2\x82\xac\xf0\x9d\x91\xa5"};  // "ξ", "y€𝑥"
  model.row_names = {"c1\xe2\x88\x9a"};                                  // "c1√"
  const std::string text =
      "{\"offset\":3.0,\"quadratic\":{\"y€𝑥\":{\"y€𝑥\":2.0,\"ξ\":1.0},\"ξ\":{\"y€𝑥\":1.0,"
      "\"ξ\":2.0}},\"rows\":{\"c1√\":[1.0,\"infinity\",{\"y€𝑥\":1.0,\"ξ\":1.0}]},\"sense\":1.0,"
      "\"variables\":{\"y€𝑥\":[0.0,\"infinity\",2.0,1],\"ξ\":[0.0,4.0,1.0,0]}}";
  EXPECT_EQ(canonical_model_text(model), text);
  EXPECT_EQ(certificate_fingerprint(model),
            "e73fc0ae8de0281e0be0daf1c8c4de46428946fa497f808b8a651fb3b6ca1b8f");
}

// Each byte that begins no well-formed UTF-8 sequence is keyed as \u00xx,
// which the library never writes for a valid name; the rest of the name as
// the library writes it. Every name gets a fingerprint of its own.
TEST(CanonicalModel, NamesThatAreNotUtf8AreKeyedByTheirBytes) {
  struct Case {
    std::string name;
    std::string key;  // as it stands in the text, quotes included
    bool utf8;        // whether the name is valid UTF-8
  };
  const Case cases[] = {
      {"a\xff", R"("a\u00ff")", false},
      {"a\xfe", R"("a\u00fe")", false},
      {"a\xef\xbf\xbd", "\"a\xef\xbf\xbd\"", true},  // a real U+FFFD
      {"a\\u00ff", R"("a\\u00ff")", true},           // the escape's own characters
      {"\x80x", R"("\u0080x")", false},              // a stray continuation byte
      {"\xc0\x80", R"("\u00c0\u0080")", false},      // an overlong form
      {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")", false},              // a surrogate
      {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")", false},  // above U+10FFFF
      {"\xe2\x82", R"("\u00e2\u0082")", false},                        // cut short
      {"\xf0\x9d\x91\xa5", "\"\xf0\x9d\x91\xa5\"", true},
      {"q\"\t\xff\xce\xbe\x01", R"("q\"\t\u00ff)" "\xce\xbe" R"(\u0001")", false},
  };
  std::set<std::string> fingerprints;
  for (const auto& c : cases) {
    Model model = testing::at_least_one();
    model.variable_names = {c.name};
    const std::string& k = c.key;
    EXPECT_EQ(canonical_model_text(model),
              R"({"offset":0.0,"quadratic":{)" + k + R"(:{}},"rows":{"r0":[1.0,"infinity",{)" + k +
                  R"(:1.0}]},"sense":1.0,"variables":{)" + k + R"(:[0.0,"infinity",1.0,0]}})")
        << k;
    // The library agrees on which names are valid, and writes those alike.
    if (c.utf8)
      EXPECT_EQ(json(c.name).dump(), k);
    else
      EXPECT_ANY_THROW((void)json(c.name).dump()) << k;
    fingerprints.insert(certificate_fingerprint(model));
  }
  EXPECT_EQ(fingerprints.size(), std::size(cases));
}

}  // namespace
}  // namespace movarek
