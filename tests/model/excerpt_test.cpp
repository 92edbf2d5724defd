#include "model/excerpt.hpp"

#include <sstream>
#include <string>

#include "cli/cli_options.hpp"
#include "formats/json_errors.hpp"
#include "movarek/formats.hpp"
#include "support/test_support.hpp"
#include "verify/document_text.hpp"

namespace movarek {
namespace {

TEST(Excerpt, ShortTextWholeLongTextCutAtACharacter) {
  EXPECT_EQ(excerpt(""), "");
  EXPECT_EQ(excerpt(std::string(80, 'a')), std::string(80, 'a'));
  EXPECT_EQ(excerpt(std::string(81, 'a')), std::string(80, 'a') + "...");
  // A two-byte character across the cut is left out whole.
  const std::string accented = std::string(79, 'a') + "\xc3\xa9" + "bbb";
  EXPECT_EQ(excerpt(accented), std::string(79, 'a') + "...");
  // Continuation bytes are never cut between: at most three are left out.
  const std::string stray = std::string(78, 'a') + std::string(10, '\x80');
  EXPECT_EQ(excerpt(stray), std::string(77, 'a') + "...");
  const std::string only = std::string(100, '\x80');
  EXPECT_EQ(excerpt(only), std::string(80, '\x80') + "...");
}

// The copy writes what a document writes for the same bytes (the JSON
// library's replacement), needs no memory, and stops before a character
// that does not fit whole.
TEST(Excerpt, ValidUtf8CopyReplacesAsDocumentsDo) {
  const char* const texts[] = {
      "plain",
      "q\xff",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x91\xa5",  // valid two, three and four bytes
      "\x80\xbf x",                                 // continuation bytes alone
      "\xc0\xaf \xc1\xbf",                          // overlong two-byte forms
      "\xe0\x80\xaf \xf0\x80\x80\xaf",               // overlong longer forms
      "\xed\xa0\x80 \xed\x9f\xbf",                    // a surrogate, then the last before them
      "\xf4\x90\x80\x80 \xf5 \xff\xfe",              // beyond U+10FFFF
      "\xe2\x82x \xf0\x9d\x91 \xe2",                  // sequences broken off, one at the end
      "a\xc3",
  };
  for (const std::string text : texts) {
    char out[64];
    const std::size_t written = copy_valid_utf8(text, out, sizeof out);
    EXPECT_EQ(std::string(out, written), document_string(text)) << ::testing::PrintToString(text);
  }
  char out[8];
  EXPECT_EQ(std::string(out, copy_valid_utf8("ab\xff", out, 4)), "ab");
  EXPECT_EQ(std::string(out, copy_valid_utf8("ab\xff", out, 5)), "ab\xef\xbf\xbd");
  EXPECT_EQ(std::string(out, copy_valid_utf8("\xc3\xa9\xc3\xa9", out, 3)), "\xc3\xa9");
}

// Every message that quotes what it refuses quotes 80 bytes at most, however
// long the offending line, name or token.
TEST(Excerpt, MessagesQuoteAShortPrefix) {
  const std::string huge(1 << 20, 'Z');
  const std::string shown = std::string(80, 'Z') + "...";
  const auto mps = [](const std::string& text) {
    std::istringstream input(text);
    read_mps(input);
  };
  const auto lp = [](const std::string& text) {
    std::istringstream input(text);
    read_lp(input);
  };
  const auto json_model = [](const std::string& text) {
    std::istringstream input(text);
    model_from_json(input);
  };
  struct Case {
    const char* label;
    std::function<void()> body;
    std::string message;
  };
  const Case cases[] = {
      {"mps section", [&] { mps(huge + "\n"); }, "MPS line 1: UNSUPPORTED MPS section: " + shown},
      {"mps row", [&] { mps("ROWS\n N o\nCOLUMNS\n x " + huge + " 1\n"); },
       "MPS line 4: Unknown row: " + shown},
      {"mps number", [&] { mps("ROWS\n N o\nCOLUMNS\n x o 1" + huge + "\n"); },
       "MPS line 4: Invalid finite number: 1" + std::string(79, 'Z') + "..."},
      {"lp line", [&] { lp(huge + "\n"); }, "LP line 1: Unexpected LP line: " + shown},
      {"lp bound", [&] { lp("min\nobj: x\nBounds\n" + huge + "\nEnd\n"); },
       "LP line 4: Unsupported LP bound: " + shown},
      {"json variable",
       [&] {
         json_model(R"({"variables": [{"name": "x"}], "objective": {"linear": [0]},
                        "constraints": [{"coefficients": {")" + huge + R"(": 1}}]})");
       },
       "Unknown variable: " + shown},
      {"option", [&] { parse_solve_options({huge}); }, "Unknown option: " + shown},
      {"option value", [&] { parse_solve_options({"--tol", huge}); },
       "Invalid value for --tol: " + shown},
  };
  for (const Case& c : cases) testing::expect_error(c.body, c.message, c.label);

  // The JSON library quotes the token it stopped in.
  try {
    json_model("[\"" + huge + "\x01\"]");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    const std::string message = error.what();
    EXPECT_LT(message.size(), 300u) << message.substr(0, 300);
    EXPECT_NE(message.find("last read: '\"ZZZ"), std::string::npos) << message.substr(0, 300);
  }
  EXPECT_EQ(shortened_json_message("parse error; last read: 'abc'"),
            "parse error; last read: 'abc'");
}

}  // namespace
}  // namespace movarek
