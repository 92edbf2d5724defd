#include "formats/parse_helpers.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "movarek/formats.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParseHelpers, TrimKeepsInnerTextAndNonBlankControls) {
  EXPECT_EQ(trim(" \ta b\r\n"), "a b");
  EXPECT_EQ(trim("\v"), "\v");
  EXPECT_EQ(trim(std::string("\0x", 2)), std::string("\0x", 2));
  EXPECT_EQ(trim(" \t\r\n"), "");
  EXPECT_EQ(trim(""), "");
}

TEST(ParseHelpers, SplitTokensUsesTheWiderWhitespaceSet) {
  EXPECT_TRUE(split_tokens("\v").empty());
  EXPECT_TRUE(split_tokens("").empty());
  EXPECT_EQ(split_tokens(" a\tb\v\fc\r\n d "), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(ParseHelpers, ToUpperChangesOnlyAsciiLetters) {
  EXPECT_EQ(to_upper("MpS-qps_1\xe9z"), "MPS-QPS_1\xe9Z");
}

TEST(ParseHelpers, ParseFiniteTokenValues) {
  struct Case {
    const char* token;
    double value;
  };
  const Case cases[] = {{"1.5D3", 1500.0}, {"-2d-1", -0.2},
                        {"  7", 7.0},      {"5.", 5.0},
                        {"+.5E+1", 5.0},   {"1.7976931348623157e308", 1.7976931348623157e308}};
  for (const auto& c : cases) {
    EXPECT_EQ(parse_finite_token(c.token), c.value) << c.token;
    double value = 0.0;
    EXPECT_EQ(check_finite_token(c.token, value), NumberCheck::ok) << c.token;
    EXPECT_EQ(value, c.value) << c.token;
  }
}

TEST(ParseHelpers, ParseFiniteTokenErrors) {
  struct Case {
    const char* token;
    const char* message;
    NumberCheck check;
  };
  const Case cases[] = {
      {"12abc", "Invalid finite number: 12abc", NumberCheck::not_finite},
      {"1D5x", "Invalid finite number: 1D5x", NumberCheck::not_finite},
      // Decimal only: the Fortran exponent letter must not make hexadecimal
      // digits of 0xd an exponent, nor may 0x10 read as 16.
      {"0x10", "Invalid finite number: 0x10", NumberCheck::not_finite},
      {"0xd", "Invalid finite number: 0xd", NumberCheck::not_finite},
      {"0X1P3", "Invalid finite number: 0X1P3", NumberCheck::not_finite},
      {"-0x1.8p1", "Invalid finite number: -0x1.8p1", NumberCheck::not_finite},
      {"1e", "Invalid finite number: 1e", NumberCheck::not_finite},
      {"1d+", "Invalid finite number: 1d+", NumberCheck::not_finite},
      {"inf", "Invalid finite number: inf", NumberCheck::not_finite},
      {"nan", "Invalid finite number: nan", NumberCheck::not_finite},
      {"-Infinity", "Invalid finite number: -Infinity", NumberCheck::not_finite},
      {"7 ", "Invalid finite number: 7 ", NumberCheck::not_finite},
      {"abc", "Invalid number: abc", NumberCheck::nothing_converted},
      {"", "Invalid number: ", NumberCheck::nothing_converted},
      {".", "Invalid number: .", NumberCheck::nothing_converted},
      {"x10", "Invalid number: x10", NumberCheck::nothing_converted},
      {"1e999", "Number out of range: 1e999", NumberCheck::out_of_range},
      {"-1d999", "Number out of range: -1d999", NumberCheck::out_of_range},
  };
  for (const auto& c : cases) {
    expect_error([&] { parse_finite_token(c.token); }, c.message, c.token);
    double value = 0.0;
    EXPECT_EQ(check_finite_token(c.token, value), c.check) << c.token;
  }
  // The standard conversion's own error kinds are kept.
  EXPECT_THROW(parse_finite_token("abc"), std::invalid_argument);
  EXPECT_THROW(parse_finite_token("1e999"), std::out_of_range);
  EXPECT_THROW(parse_finite_token("12abc"), std::runtime_error);
}

TEST(ParseHelpers, ObjectiveSenseWords) {
  struct Case {
    const char* word;
    double sense;
  };
  const Case cases[] = {{"min", 1.0}, {"Minimize", 1.0}, {"MAX", -1.0}, {"maximize", -1.0}};
  for (const auto& c : cases) {
    Model model;
    model.sense = -c.sense;
    set_objective_sense(model, c.word);
    EXPECT_EQ(model.sense, c.sense) << c.word;
  }
  for (const char* word : {"maximise", "minimise", "", "MAXIMUM"}) {
    Model model;
    expect_error([&] { set_objective_sense(model, word); }, "Unknown objective sense", word);
    EXPECT_EQ(model.sense, 1.0);
  }
}

TEST(ParseHelpers, AddVariableAppendsDefaultColumns) {
  Model model;
  EXPECT_EQ(add_variable(model, "x"), 0);
  EXPECT_EQ(add_variable(model, "y"), 1);
  EXPECT_EQ(model.variable_names, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(model.c, (std::vector<double>{0, 0}));
  EXPECT_EQ(model.d, (std::vector<double>{0, 0}));
  EXPECT_EQ(model.col_lower, (std::vector<double>{0, 0}));
  EXPECT_EQ(model.col_upper, (std::vector<double>{kInf, kInf}));
  EXPECT_EQ(model.var_types, (std::vector<VarType>{VarType::continuous, VarType::continuous}));
  EXPECT_TRUE(model.A.row_ptr.empty());
}

TEST(ParseHelpers, FinalizeModelAppliesTheSenseThenValidates) {
  Model model;
  add_variable(model, "x");
  add_variable(model, "y");
  model.c = {1.0, -2.0};
  model.offset = 4.0;
  model.sense = -1.0;
  model.row_lower = {1.0};
  model.row_upper = {2.0};
  model.row_names = {"r"};
  model.A = Sparse::build(1, 2, {{0, 0, 5.0}});
  model.Q = Sparse::build(2, 2, {{0, 1, 1.0}, {1, 0, 1.0}});
  model.d = {-3.0, -3.0};  // maximising a concave objective
  finalize_model(model);
  EXPECT_EQ(model.c, (std::vector<double>{-1.0, 2.0}));
  EXPECT_EQ(model.d, (std::vector<double>{3.0, 3.0}));
  EXPECT_EQ(model.Q.values, (std::vector<double>{-1.0, -1.0}));
  EXPECT_EQ(model.offset, -4.0);
  EXPECT_EQ(model.A.values, (std::vector<double>{5.0}));
  EXPECT_EQ(model.row_lower, (std::vector<double>{1.0}));
  EXPECT_EQ(model.col_upper, (std::vector<double>{kInf, kInf}));

  Model broken;
  add_variable(broken, "x");
  broken.A = Sparse::build(0, 1, {});
  broken.col_lower = {2.0};
  broken.col_upper = {1.0};
  expect_error([&] { finalize_model(broken); }, "Invalid bounds for x");
}

}  // namespace
}  // namespace movarek
