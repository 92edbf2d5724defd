/*
 * Checks that parse_session_request accepts one JSON value of any type with surrounding
 * whitespace. It refuses empty text, trailing values, comments, numbers that overflow and
 * unterminated strings, each with the library's own parse message. It also refuses nesting past
 * kRequestDepthLimit while still admitting the deepest certificate that prescan_certificate
 * accepts.
 */
#include "capi/session_request.hpp"

#include "support/test_support.hpp"

namespace movarek {
namespace {

using nlohmann::json;
using testing::expect_error;

// The request itself is level 0, so count arrays reach level count - 1; for example, 2 gives
// "[[]]".
std::string nested_arrays(int count) {
  return std::string(static_cast<std::size_t>(count), '[') +
         std::string(static_cast<std::size_t>(count), ']');
}

TEST(SessionRequest, ExactlyOneValueOfAnyType) {
  EXPECT_EQ(parse_session_request("{\"action\":\"solve\"}"), json({{"action", "solve"}}));
  EXPECT_EQ(parse_session_request(" \t[1, 2]\r\n"), json({1, 2}));
  EXPECT_EQ(parse_session_request("5"), json(5));
  // Columns are 1-based, so in "{} {}" column 4 is the second brace, where a second value is
  // refused.
  const std::string at = "[json.exception.parse_error.101] parse error at line 1, column ";
  // A megabyte token is quoted by its first 80 bytes.
  const std::string digits = "1" + std::string(1 << 20, '0');
  // "{\"" plus 2^20 letters ends at column 2^20 + 3, one past the last byte; the quote plus 79
  // letters makes the 80 quoted bytes.
  const std::string letters(1 << 20, 'a');
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", at + "1: syntax error while parsing value - unexpected end of input; expected '[', "
                "'{', or a literal"},
      {"{} {}", at + "4: syntax error while parsing value - unexpected '{'; expected end of input"},
      {"{}//note", at + "3: syntax error while parsing value - invalid literal; last read: '{}/'; "
                        "expected end of input"},
      {"/*note*/{}", at + "1: syntax error while parsing value - invalid literal; last read: '/'"},
      {"{\"tol\":1e400}", "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
      {"{\"tol\":" + digits + "}", "[json.exception.out_of_range.406] number overflow parsing '" +
                                      digits.substr(0, 80) + "...'"},
      {"{\"" + letters, at + std::to_string((1 << 20) + 3) +
                            ": syntax error while parsing object key - invalid string: missing "
                            "closing quote; last read: '\"" + letters.substr(0, 79) + "...'"},
  };
  // The label is cut to 100 bytes so a failing megabyte case does not flood the output.
  for (const auto& c : cases)
    expect_error([&] { parse_session_request(c.text); }, c.message, c.text.substr(0, 100));
}

// The request itself is level 0: 64 levels below it are read, one more is
// refused before it is built, however deep the text goes.
TEST(SessionRequest, NestingLimit) {
  EXPECT_NO_THROW(parse_session_request(nested_arrays(kRequestDepthLimit + 1)));
  std::string objects;
  // With kRequestDepthLimit objects the innermost object sits one level short of the limit, and
  // its scalar 1 lands on the limit itself, so values count as a level too.
  for (int i = 0; i < kRequestDepthLimit; ++i) objects += "{\"a\":";
  EXPECT_NO_THROW(parse_session_request(objects + "1" + std::string(kRequestDepthLimit, '}')));
  // The million unclosed '[' are refused for depth rather than for the missing ends, so the limit
  // is met while reading.
  for (const std::string& text :
       {nested_arrays(kRequestDepthLimit + 2),
        objects + "{\"a\":1}" + std::string(kRequestDepthLimit, '}'), std::string(1000000, '[')})
    expect_error([&] { parse_session_request(text); }, "Request nesting deeper than 64 levels");

  // The deepest certificate the checker reads still fits inside a request.
  const std::string deepest = nested_arrays(kCertificateDepthLimit + 1);
  EXPECT_NO_THROW(prescan_certificate(deepest));
  expect_error([&] { prescan_certificate(nested_arrays(kCertificateDepthLimit + 2)); },
               "Certificate nesting limit");
  // As a member the certificate sits one level deeper, yet its innermost array still stays within
  // the request limit.
  const json request =
      parse_session_request("{\"action\":\"verify_certificate\",\"certificate\":" + deepest + "}");
  // Dumping it back unchanged shows the deep value was kept whole.
  EXPECT_EQ(request.at("certificate").dump(), deepest);
}

}  // namespace
}  // namespace movarek
