/*
 * Tests writing and reading result documents. write_solution stores the text of result_json
 * followed by a newline. read_solution reads that text from a path and read_solution_text reads it
 * from memory; both turn it back into a Result checked against a Model. The fixture gives each
 * test a fresh temporary folder and helpers that write text there, turn a Result into an edited
 * JSON file and read a file whole. The cases cover which fields survive a round trip, how the
 * objective and status are read, the fingerprint and name checks behind the third argument of the
 * readers, the messages for refused documents, and write failures.
 */
#include "verify/solution_file.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "movarek/documents.hpp"
#include "support/test_support.hpp"
#include "verify/test_models.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::expect_error;
using testing::expect_error_containing;
using testing::kInf;
using testing::make_model;

class SolutionFile : public ::testing::Test {
 protected:
  // SetUp runs before every test, so each test starts with an empty folder of its own; TearDown
  // removes the folder and every file the test wrote into it.
  void SetUp() override { dir = testing::fresh_temp_dir("solution"); }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The text goes in byte for byte, and writing the same name twice replaces the earlier file,
  // which WriteFailures relies on when it writes over "previous contents".
  std::string put(const std::string& text, const std::string& name = "s.json") {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A document written for `model`, edited by `edit`, as a file.
  template <typename Edit>
  std::string edited(const Model& written_for, const Result& result, Edit edit) {
    // The file begins as the exact text result_json gives for written_for, so an edit that does
    // nothing yields a document that model accepts; the model it is later read against may differ,
    // as FingerprintAndNames does on purpose.
    json doc = json::parse(result_json(written_for, result));
    edit(doc);
    return put(doc.dump(2));
  }
  // Read in binary and whole, so comparisons with result_json see every byte, the final newline
  // included.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir;
  // Two columns with costs 1 and 2, both in [0, +inf); row 0 is x0 + x1 >= 1 and row 1 is 3 x1 <=
  // 4.
  Model model = make_model({1.0, 2.0}, {0.0, 0.0}, {kInf, kInf}, {1.0, -kInf}, {kInf, 4.0},
                           {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 3.0}});
};

TEST_F(SolutionFile, RoundTrip) {
  // A sense of -1 marks maximisation, so the loop below checks the round trip for both senses.
  Model max_model = model;
  max_model.sense = -1.0;
  Result result;
  result.status = "OPTIMAL";
  result.primal = {1.0, 0.1};
  result.dual = {-1.0, 0.0};
  result.basis = {0, 3, -1};
  result.basis_fingerprint = "abc";
  result.dual_ray = {0.5, -0.25};
  result.accuracy.objective = 1.2;
  result.accuracy.finite = true;
  result.message = "ignored on reading";
  for (const Model* m : {&model, &max_model}) {
    const std::string path = (dir / "round.json").string();
    write_solution(*m, result, path);
    const std::string text = slurp(path);
    // The file is the result_json text of the same model and result plus one trailing newline.
    EXPECT_EQ(text, result_json(*m, result) + "\n");
    // From the file, and from its text in memory.
    for (const Result& back :
         {read_solution(*m, path, false), read_solution_text(*m, text, false)}) {
      EXPECT_EQ(back.status, result.status);
      EXPECT_EQ(back.primal, result.primal);
      EXPECT_EQ(back.dual, result.dual);
      EXPECT_EQ(back.basis, result.basis);
      EXPECT_EQ(back.basis_fingerprint, result.basis_fingerprint);
      EXPECT_EQ(back.dual_ray, result.dual_ray);
      // For max_model this reads back as 1.2 because reading multiplies the document's objective
      // by the sense, as the 5 to -5 case in ObjectiveAndStatusRules shows.
      EXPECT_EQ(back.accuracy.objective, result.accuracy.objective);  // stored form again
      // finite, message and verified_margin are not restored from the document: they come back
      // false, empty and zero although the result set the first two and carried a certificate.
      EXPECT_FALSE(back.accuracy.finite);
      EXPECT_EQ(back.message, "");
      EXPECT_EQ(back.verified_margin, 0.0);
    }
  }
}

TEST_F(SolutionFile, ObjectiveAndStatusRules) {
  Model max_model = model;
  max_model.sense = -1.0;
  Result time_limited;
  time_limited.status = "TIME_LIMIT";
  Result optimal;
  optimal.status = "OPTIMAL";

  // The document of a maximisation model says 5, and the reader multiplies by the sense -1 to give
  // the stored -5.
  const Result five = read_solution(
      max_model, edited(max_model, optimal, [](json& d) { d["objective"] = 5; }), false);
  EXPECT_EQ(five.accuracy.objective, -5.0);
  // An OPTIMAL document with no objective member reads as +inf rather than being refused.
  EXPECT_EQ(read_solution(model, edited(model, optimal, [](json& d) { d.erase("objective"); }),
                          false)
                .accuracy.objective,
            kInf);
  EXPECT_EQ(read_solution(model, edited(model, time_limited, [](json&) {}), false).accuracy.objective,
            kInf);  // null objective, status not OPTIMAL
  // Any status string is taken as it stands; none is rejected as unknown.
  EXPECT_EQ(read_solution(model, edited(model, optimal, [](json& d) { d["status"] = "WHATEVER"; }),
                          false)
                .status,
            "WHATEVER");
  // Text after the document is not examined.
  const std::string path = put(result_json(model, time_limited) + "\n{ not json");
  // Reading stops after the first complete JSON value, so the broken text on the next line causes
  // no error from either the file or the text reader.
  EXPECT_EQ(read_solution(model, path, false).status, "TIME_LIMIT");
  EXPECT_EQ(read_solution_text(model, slurp(path), false).status, "TIME_LIMIT");
}

TEST_F(SolutionFile, FingerprintAndNames) {
  // renamed differs only in column names, changed only in one cost, and changed_reordered shares
  // that cost and also swaps the two row names.
  Model renamed = model;
  renamed.variable_names = {"a", "b"};
  Model changed = model;
  changed.c = {1.0, 5.0};
  Model changed_reordered = changed;
  changed_reordered.row_names = {"r1", "r0"};
  Result result;
  result.primal = {1.0, 2.0};

  // Same fingerprint: names are not looked at.
  EXPECT_EQ(read_solution(model, edited(renamed, result, [](json&) {}), false).primal,
            result.primal);
  // A file written for model is refused against changed, whose fingerprint differs, when the third
  // argument is false.
  const std::string from_model = edited(model, result, [](json&) {});
  expect_error([&] { read_solution(changed, from_model, false); },
               "Solution/model fingerprint mismatch; parametric solves require "
               "--allow-model-change");
  // With the third argument true the changed cost is accepted, because names and their order still
  // match.
  EXPECT_EQ(read_solution(changed, from_model, true).primal, result.primal);
  // Even with the flag, names must match in order: the swapped row names are refused.
  expect_error([&] { read_solution(changed_reordered, from_model, true); },
               "Warm-start row/variable names or ordering mismatch");
}

TEST_F(SolutionFile, RefusedDocuments) {
  Result optimal;
  optimal.status = "OPTIMAL";
  // A dual ray and a basis make the document carry certificate and basis members for the edits
  // below to change, and finite accuracy makes the objective a number rather than null.
  optimal.dual_ray = {1.0, 0.0};
  optimal.basis = {0};
  optimal.accuracy.objective = 1.0;
  optimal.accuracy.finite = true;
  struct Case {
    void (*edit)(json&);
    const char* fragment;  // the library's own messages are matched in part
    bool exact;
  };
  // Basis indices must be whole numbers that fit in a signed 64-bit integer: 1.5, 1e19, -9.3e18,
  // 2^63 as a float and 2^64 - 1 as an unsigned integer are all refused, and the message prints
  // the value as the JSON library formats it.
  const Case cases[] = {
      {[](json& d) { d["objective"] = nullptr; },
       "Claimed optimal objective must be finite and numeric", true},
      {[](json& d) { d["objective"] = "1.0"; },
       "Claimed optimal objective must be finite and numeric", true},
      {[](json& d) { d["certificate"]["kind"] = "OTHER"; }, "Unsupported certificate kind", true},
      {[](json& d) { d["certificate"].erase("kind"); }, "key 'kind' not found", false},
      {[](json& d) { d["certificate"].erase("dual_ray"); }, "key 'dual_ray' not found", false},
      {[](json& d) { d["primal"] = {1.0, nullptr}; }, "type must be number, but is null", false},
      {[](json& d) { d["dual"] = {true}; }, "type must be number, but is boolean", false},
      {[](json& d) { d["dual"] = 1.0; }, "type must be array, but is number", false},
      {[](json& d) { d.erase("primal"); }, "key 'primal' not found", false},
      {[](json& d) { d["status"] = 1; }, "type must be string, but is number", false},
      {[](json& d) { d["basis"] = json::array(); }, "cannot use at() with array", false},
      {[](json& d) { d["basis"].erase("fingerprint"); }, "key 'fingerprint' not found", false},
      {[](json& d) { d["basis"]["indices"] = {1.5}; }, "Invalid basis index: 1.5", true},
      {[](json& d) { d["basis"]["indices"] = {1e19}; }, "Invalid basis index: 1e+19", true},
      {[](json& d) { d["basis"]["indices"] = {-9.3e18}; }, "Invalid basis index: -9.3e+18", true},
      {[](json& d) { d["basis"]["indices"] = {9223372036854775808.0}; },
       "Invalid basis index: 9.223372036854776e+18", true},
      {[](json& d) { d["basis"]["indices"] = {18446744073709551615ULL}; },
       "Invalid basis index: 18446744073709551615", true},
      {[](json& d) { d["basis"]["indices"] = {"1"}; }, "type must be number, but is string", false},
      {[](json& d) { d["model"].erase("fingerprint"); }, "key 'fingerprint' not found", false},
      {[](json& d) { d["model"] = json::array(); }, "cannot use at() with array", false},
      {[](json& d) { d = json::array(); }, "cannot use at() with array", false},
  };
  for (const auto& c : cases) {
    const std::string path = edited(model, optimal, c.edit);
    const std::string text = slurp(path);
    // The file and its text in memory are refused alike.
    for (const std::function<void()>& read :
         {std::function<void()>([&] { read_solution(model, path, false); }),
          std::function<void()>([&] { read_solution_text(model, text, false); })}) {
      // exact cases must match the whole message; the rest only contain the fragment, which is
      // also passed as the label.
      if (c.exact)
        expect_error(read, c.fragment, c.fragment);
      else
        expect_error_containing(read, c.fragment, c.fragment);
    }
  }
  // A file that cannot be opened, or a folder, says so.
  const std::string absent = (dir / "absent.json").string();
  // A missing file and a folder give the same message, the path appended after "Cannot open
  // solution: ".
  expect_error([&] { read_solution(model, absent, false); }, "Cannot open solution: " + absent);
  expect_error([&] { read_solution(model, dir.string(), false); },
               "Cannot open solution: " + dir.string());
  // Truncated JSON is refused by either reader with the library's parse error.
  expect_error_containing([&] { read_solution(model, put("{\"model\": "), false); },
                          "parse_error");
  expect_error_containing([&] { read_solution_text(model, "{\"model\": ", false); },
                          "parse_error");
}

TEST_F(SolutionFile, BasisIndicesAcrossTheRange) {
  Result result;
  result.basis = {0};
  const std::string path = edited(model, result, [](json& d) {
    // 3.0 is accepted as a float with a whole value, the two int64 extremes are accepted exactly,
    // and so is a negative index.
    d["basis"]["indices"] = json::parse("[3.0, -9223372036854775808, 9223372036854775807, -2]");
  });
  EXPECT_EQ(read_solution(model, path, false).basis,
            (std::vector<std::int64_t>{3, INT64_MIN, INT64_MAX, -2}));
}

TEST_F(SolutionFile, WriteFailures) {
  Result result;
  // A missing parent folder fails with "Cannot write solution"; /dev/full, where every write fails
  // for lack of space, is tried only where it exists.
  expect_error([&] { write_solution(model, result, (dir / "no" / "such.json").string()); },
               "Cannot write solution");
  if (std::filesystem::exists("/dev/full"))
    expect_error([&] { write_solution(model, result, "/dev/full"); }, "Cannot write /dev/full");
  // A string that is not UTF-8 is written with U+FFFD, not refused.
  const std::string path = put("previous contents");
  // The byte 0xfe cannot begin UTF-8; the writer puts U+FFFD, the bytes ef bf bd, in its place and
  // still replaces the file's old contents.
  result.status = "bad \xfe";
  write_solution(model, result, path);
  EXPECT_NE(slurp(path).find("\"status\": \"bad \xef\xbf\xbd\""), std::string::npos);
}

}  // namespace
}  // namespace movarek
