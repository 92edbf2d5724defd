/*
 * Checks that the streaming JSON writer gives byte for byte the text that nlohmann::json's dump
 * gives for the same tree. It covers each indent, awkward numbers, each invalid UTF-8 policy,
 * multi-megabyte output and a digest fed while writing. Parts placed into a StreamedDocument and
 * literal number texts are also compared with a plain dump, so text built from callbacks must
 * match text built from a tree. The second half passes every public model file through the
 * streamed result, canonical model, fingerprint and certificate writers, and compares each with
 * its tree-built counterpart in testing::tree, including models whose names are not valid UTF-8.
 */
#include "verify/json_stream.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "movarek/certificate.hpp"
#include "movarek/documents.hpp"
#include "movarek/formats.hpp"
#include "movarek/verify.hpp"
#include "support/test_support.hpp"
#include "verify/canonical_model.hpp"
#include "verify/test_models.hpp"
#include "verify/tree_documents.hpp"

namespace movarek {
namespace {

using nlohmann::json;

// Used both for infinite bounds and as a non-finite value; dump writes non-finite doubles as null,
// so the expected texts show null wherever kInf is written.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every kind of value the documents hold, with the awkward ones.
json awkward_tree() {
  // Covers both zero signs beside an integer zero, very large and very small magnitudes up to the
  // largest double and the smallest denormal, signed and unsigned 64-bit extremes, empty
  // containers, control characters that need escapes, multi-byte UTF-8 sequences and a key that
  // itself needs escaping.
  return {
      {"zeros", {0.0, -0.0, 0}},
      {"numbers", {1.0, 250.0, 2.5, 1e14, 1e15, 1e-5, 0.0001, 1.5e20, 1e100, -3.75, 0.1,
                   std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()}},
      {"non_finite", {kInf, -kInf, std::nan("")}},
      {"integers", {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1},
                    std::numeric_limits<std::uint64_t>::max()}},
      {"empty", {{"object", json::object()}, {"array", json::array()}, {"string", ""}}},
      {"escapes", "quote\" backslash\\ \b\f\n\r\t \x01\x1f del\x7f"},
      {"utf8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
      {"key \"needing\"\tescapes", true},
      {"flags", {true, false, nullptr}},
      {"nested", {{"a", {{"b", {{"c", json::array({json::array(), json::object(), 1})}}}}}}},
  };
}

// Indent -1 gives the compact form and 0 a newline per element with no spaces, so both layout
// paths run; the lone scalars check that a bare top-level value needs no container around it.
TEST(JsonStream, WritesEveryValueAsTheLibraryDumpsIt) {
  const json tree = awkward_tree();
  for (int indent : {-1, 0, 2, 4}) {
    JsonStream out(indent);
    out.value(tree);
    EXPECT_EQ(out.finish(), tree.dump(indent)) << indent;
  }
  for (const json& scalar : {json(1.0), json(-0.0), json(nullptr), json("x"), json(7)}) {
    JsonStream out(2);
    out.value(scalar);
    EXPECT_EQ(out.finish(), scalar.dump(2));
  }
}

TEST(JsonStream, WholeNumbersAsTheLibraryDumpsThem) {
  // Every whole number up to half a million, then random ones and powers of
  // two and ten on both sides of the 10^9 limit of the short path.
  std::vector<double> values = {0.0, -0.0, 999999999.0, -999999999.0, 1e9, -1e9, 1e9 + 1.0,
                                2147483647.0, 4294967296.0, 0.5, -1.5, 1e15, 1e16};
  // Consecutive integers cover every digit count up to six on both signs, one by one.
  for (int v = -500000; v <= 500000; ++v) values.push_back(v);
  // A fixed seed keeps the draws, and so any failure, reproducible.
  std::mt19937_64 random(5);
  // random() % 2000000001 lies in [0, 2000000000], and subtracting 10^9 maps it onto [-10^9,
  // 10^9], so both ends of the short path's range can appear.
  for (int k = 0; k < 100000; ++k)
    values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 2000000001) -
                                         1000000000));
  // 2^e runs up to 2^39, passing 10^9 at e = 30, while 10^(e % 20) runs from 1 to 10^19 twice.
  for (int e = 0; e < 40; ++e) {
    values.push_back(std::ldexp(1.0, e));
    values.push_back(-std::ldexp(1.0, e));
    values.push_back(std::pow(10.0, e % 20));
  }
  for (const double v : values) {
    // A fresh compact stream per value, so each finish holds exactly one number.
    JsonStream out(-1);
    out.number(v);
    // ASSERT stops at the first mismatch instead of reporting over a million failures.
    ASSERT_EQ(out.finish(), json(v).dump()) << v;
  }
}

TEST(JsonStream, InvalidUtf8AsTheLibraryHandlesIt) {
  // A lone continuation byte, a truncated sequence at the end, an overlong
  // form and a surrogate, in keys and in values.
  const std::string bad[] = {"a\x80z", "ab\xe2\x82", "\xc0\xaf", "x\xed\xa0\x80y", "ok\xff"};
  for (const std::string& text : bad) {
    const json tree = {{"name", text}, {text, {1.0, text}}};
    // The replace and ignore policies must give what dump gives with the same handler and with
    // ASCII escaping off, which is the false argument.
    for (const auto utf8 : {Utf8Handling::replace, Utf8Handling::ignore}) {
      JsonStream out(2, utf8);
      out.value(tree);
      EXPECT_EQ(out.finish(), tree.dump(2, ' ', false, utf8)) << text;
    }
    // Under the default strict handling dump throws type_error; its message is kept so the stream
    // can be required to throw the same text.
    std::string expected;
    try {
      static_cast<void>(tree.dump(2));
    } catch (const json::type_error& error) {
      expected = error.what();
    }
    // Ensures each input really is rejected, otherwise the expected message would be empty and the
    // check below would prove nothing.
    ASSERT_FALSE(expected.empty()) << text;
    // The lambda never calls finish, so the stream must fail while writing the value itself.
    testing::expect_error(
        [&] {
          JsonStream out(2);
          out.value(tree);
        },
        expected, text);
  }
}

TEST(JsonStream, PartsAndNestedTextTakeTheirPlace) {
  // part returns a placeholder to put in the tree, and document_text replaces it with what its
  // callback writes, at that member's depth.
  StreamedDocument doc;
  const std::vector<double> values = {1.0, -0.0, kInf};
  const json inner = {{"b", {1, 2}}, {"a", json::object()}, {"c", {{"d", "e"}}}};
  const std::string inner_text = inner.dump(2);
  // The callbacks capture values and inner_text by reference, so both must outlive the call to
  // document_text.
  doc.tree = {{"first", doc.part([&](JsonStream& out) {
                 out.begin_array();
                 for (double v : values) out.number(v);
                 out.end_array();
               })},
              {"second", {{"deep", doc.part([&](JsonStream& out) { out.text_value(inner_text); })}}},
              {"third", doc.part([](JsonStream& out) {
                 out.begin_object();
                 out.end_object();
               })}};
  // In the expected tree kInf appears as null while -0.0 keeps its sign.
  const json expected = {{"first", {1.0, -0.0, nullptr}}, {"second", {{"deep", inner}}},
                         {"third", json::object()}};
  // Strict handling is enough here since every string is ASCII.
  EXPECT_EQ(document_text(doc, 2, Utf8Handling::strict), expected.dump(2));
}

TEST(JsonStream, NumberTextsAreTheNumbersTheStreamWrites) {
  const std::vector<double> values = {0.0, -0.0, 1.0, -3.75, 0.1, 1e9, 1e100, kInf, -kInf,
                                      std::nan(""), std::numeric_limits<double>::denorm_min()};
  // ends has one entry per value, and texts[i] is the text for values[i].
  const NumberTexts texts = number_texts(values);
  ASSERT_EQ(texts.ends.size(), values.size());
  JsonStream direct(2), literal(2);
  direct.begin_array();
  literal.begin_array();
  for (std::size_t i = 0; i < values.size(); ++i) {
    direct.number(values[i]);
    // literal writes the text as given, so the two arrays agree only if each text equals what
    // number writes, with separators and indentation left to the stream.
    literal.literal(texts[i]);
  }
  direct.end_array();
  literal.end_array();
  EXPECT_EQ(literal.finish(), direct.finish());
  // An empty input yields no entries.
  EXPECT_TRUE(number_texts({}).ends.empty());
}

TEST(JsonStream, TextsOfManyMegabytesAsTheLibraryDumpsThem) {
  // Long enough that the kept text moves into blocks advised for huge pages,
  // both while values are written and when a long nested text is placed.
  json numbers = json::array();
  // 700000 non-integer values, each i * 0.37 - 1000, give several megabytes of number text.
  for (int i = 0; i < 700000; ++i) numbers.push_back(i * 0.37 - 1000.0);
  const json tree = {{"inner", numbers}, {"last", "end"}};
  for (int indent : {-1, 2}) {
    JsonStream out(indent);
    out.value(tree);
    // finish appends its argument after the document, here a trailing newline.
    EXPECT_EQ(out.finish("\n"), tree.dump(indent) + "\n") << indent;
  }
  // inner is dumped alone at indent 2, so placing it as a member value means shifting every line
  // of it by one level.
  const std::string inner = numbers.dump(2);
  JsonStream out(2);
  out.begin_object();
  out.key("inner");
  out.text_value(inner);
  out.key("last");
  out.string("end");
  out.end_object();
  EXPECT_EQ(out.finish(), tree.dump(2));
}

TEST(JsonStream, DigestOfLongTextEqualsDigestOfTheText) {
  json tree = json::array();
  for (int i = 0; i < 120000; ++i) tree.push_back({{"index", i}, {"value", i * 0.37}});
  const std::string text = tree.dump();
  // Requires more than 2 MiB of text, so the digest covers far more than a short output.
  ASSERT_GT(text.size(), std::size_t{2} << 20);
  Sha256 digest;
  JsonStream out(-1);
  // With a digest attached the text goes into it and is not kept, so finish returns an empty
  // string while the digest must equal that of the whole dumped text.
  out.digest_into(digest);
  out.value(tree);
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(digest.hex(), sha256_hex(text));
}

// ---- every public model: the streamed documents equal the tree-built ones ----

// A result touching every member: values inside and outside the bounds,
// -0, and (by variant) non-finite entries, an infeasibility ray, a basis
// and the integer statistics.
Result varied_result(const Model& model, int variant) {
  Result r;
  const std::size_t n = model.c.size(), m = model.row_lower.size();
  for (std::size_t j = 0; j < n; ++j) {
    const double lo = model.col_lower[j], hi = model.col_upper[j];
    // Each entry sits on a finite bound, the lower one first, or at 0 on a free column; every
    // fifth column from index 1 with both bounds finite moves to the midpoint.
    double v = std::isfinite(lo) ? lo : (std::isfinite(hi) ? hi : 0.0);
    if (j % 5 == 1 && std::isfinite(lo) && std::isfinite(hi)) v = 0.5 * (lo + hi);
    // Indices 3, 10, 17 and so on get -0.0, so both writers must keep the sign of zero.
    r.primal.push_back(j % 7 == 3 ? -0.0 : v);
  }
  // Duals cycle through 0, 0.25 and -1.5 by row index.
  for (std::size_t i = 0; i < m; ++i) r.dual.push_back(i % 3 == 0 ? 0.0 : (i % 3 == 1 ? 0.25 : -1.5));
  // The size guard keeps primal[1] and dual[0] in range before they turn non-finite.
  if (variant == 1 && n > 2 && m > 1) {
    r.primal[1] = std::nan("");
    r.dual[0] = -kInf;
  }
  if (variant == 2) {
    // The ray copies the duals, and the basis includes a negative entry.
    r.dual_ray = r.dual;
    r.verified_margin = 0.125;
    r.basis = {0, 3, -1};
    r.basis_fingerprint = "beef";
  }
  // Accuracy is computed from these vectors, so its members agree with what is written.
  r.accuracy = verify(model, r.primal, r.dual);
  r.status = variant == 2 ? "INFEASIBLE" : "TIME_LIMIT";
  r.message = "stopped \"early\"";
  r.reason = "a reason";
  r.iterations = 1234;
  r.total_seconds = 0.5;
  // Only integer models get a bound, and it is -inf when the objective is not finite.
  if (model.is_mip()) {
    r.best_bound = r.accuracy.finite ? r.accuracy.objective - 1.0 : -kInf;
    r.relative_gap = 0.01;
    r.nodes = 17;
  }
  return r;
}

class PublicModelDocuments : public ::testing::TestWithParam<std::string> {};

TEST_P(PublicModelDocuments, StreamedTextsEqualTreeBuiltTexts) {
  Model model;
  try {
    // Files the reader refuses are skipped, not failed, so the suite can list every public file.
    model = read_model((testing::data_dir() / GetParam()).string());
  } catch (const std::exception& refused) {
    GTEST_SKIP() << GetParam() << " is refused on reading: " << refused.what();
  }
  // The variant comes from the name's hash, so it stays fixed for a file under one standard
  // library, but which file gets which variant depends on the std::hash implementation.
  const int variant = static_cast<int>(std::hash<std::string>{}(GetParam()) % 3);
  const Result result = varied_result(model, variant);
  Options options;
  // An infinite time limit gives the certificate writers a non-finite option value.
  if (variant == 1) options.time_limit = kInf;

  // Result documents are compared before validation because they are written for any model.
  EXPECT_EQ(result_json(model, result), testing::tree::result_json(model, result));
  bool valid = true;
  try {
    model.validate();
  } catch (const std::exception&) {
    valid = false;
  }
  if (!valid) return;  // the certificate writers refuse it alike (validation error)
  EXPECT_EQ(canonical_model_text(model), testing::tree::canonical_text(model));
  EXPECT_EQ(certificate_fingerprint(model), testing::tree::certificate_fingerprint(model));
  EXPECT_EQ(certificate_json(model, result, options),
            testing::tree::certificate_json(model, result, options));
}

// One instance per public model file with these extensions, each named by model_test_name.
INSTANTIATE_TEST_SUITE_P(
    EveryPublicModel, PublicModelDocuments,
    ::testing::ValuesIn(testing::public_model_files({".mps", ".qps", ".lp", ".qplib"})),
    testing::model_test_name);
// Lets the run pass when no public model files are found.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PublicModelDocuments);

TEST(PublicModelDocuments, NamesThatAreNotUtf8AsInTheTreeBuiltTexts) {
  // Documents hold such names with U+FFFD: "\x80" then sorts after "\xc3\xa9"
  // instead of before it, and names that differ only in invalid bytes share
  // one member of a name-keyed vector (which then no longer has one member
  // per name). The canonical model text keys them by their own bytes.
  struct Names {
    std::vector<std::string> columns, rows;
  };
  const Names cases[] = {
      // Names alike in their first eight bytes, a zero byte, a prefix.
      {{"abcdefgh2", "abcdefgh10", "abcdefgh", std::string("a\0", 2)}, {"row", "ro", "r\xff"}},
      {{"b", "\x80", "\xc3\xa9t\xc3\xa9", "a"}, {"r\xff", "r", "\xe2\x82\xac"}},
      {{"b", "a\x80", "\xc3\xa9", "a\xff"}, {"r1", "r0", "r2"}},
      {{"x", "y", "z", "w"}, {"q\xfe", "\xc3\xa9", "q\xc0"}},
  };
  for (const Names& names : cases) {
    // Four columns and three rows, matching the length of each case's name lists.
    Model model = testing::make_model({1.0, 2.0, 0.0, -1.0}, {0.0, 0.0, -1.0, 0.0},
                                      {4.0, kInf, 1.0, 2.0}, {1.0, -kInf, 0.0}, {kInf, 3.0, 0.0},
                                      {{0, 0, 1.0}, {0, 3, 2.0}, {1, 1, -1.0}, {2, 2, 1.0},
                                       {2, 0, 0.5}});
    model.variable_names = names.columns;
    model.row_names = names.rows;
    // Variant 0 writes no ray, basis or margin, and variant 2 writes all three.
    for (int variant : {0, 2}) {
      const Result result = varied_result(model, variant);
      const Options options;
      EXPECT_EQ(result_json(model, result), testing::tree::result_json(model, result));
      EXPECT_EQ(canonical_model_text(model), testing::tree::canonical_text(model));
      EXPECT_EQ(certificate_fingerprint(model), testing::tree::certificate_fingerprint(model));
      EXPECT_EQ(certificate_json(model, result, options),
                testing::tree::certificate_json(model, result, options))
          << names.columns[1] << " " << variant;
    }
  }
}

}  // namespace
}  // namespace movarek
