/*
 * Tests mps_text and write_mps by building small validated models and checking the exact text, or
 * only the lines that hold a word. The text is then read back with read_mps. Round trips compare
 * fingerprints, so a written model must read back to the same numbers. Refusal tests check both
 * the message and that nothing reached the output stream.
 */
#include "formats/mps_writer.hpp"

#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "movarek/formats.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

using testing::expect_error;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One constraint row with its name and bounds; -kInf or kInf marks a missing side.
struct Row {
  std::string name;
  double lower, upper;
};

// A validated model with the given columns (bounds [0, inf)), rows and
// constraint entries.
Model make_model(const std::vector<std::string>& columns, const std::vector<Row>& rows,
                 std::vector<Entry> entries) {
  // Entries are (row, column, value) triples, as the expected texts show. Columns get bounds [0,
  // inf) from add_variable.
  Model model;
  model.name = "small";
  for (const auto& name : columns) add_variable(model, name);
  for (const auto& row : rows) {
    model.row_names.push_back(row.name);
    model.row_lower.push_back(row.lower);
    model.row_upper.push_back(row.upper);
  }
  model.A = Sparse::build(static_cast<std::int64_t>(rows.size()),
                          static_cast<std::int64_t>(columns.size()), std::move(entries));
  // Q is built as an empty n by n matrix for n columns before validate runs.
  model.Q = Sparse::build(static_cast<std::int64_t>(columns.size()),
                          static_cast<std::int64_t>(columns.size()), {});
  model.validate();
  return model;
}

Model read_back(const std::string& text) {
  std::istringstream input(text);
  return read_mps(input);
}

// Returns every line that contains word anywhere, in file order, without its line feed.
std::vector<std::string> lines_with(const std::string& text, const std::string& word) {
  std::vector<std::string> found;
  std::istringstream input(text);
  for (std::string line; std::getline(input, line);)
    if (line.find(word) != std::string::npos) found.push_back(line);
  return found;
}

TEST(MpsWriter, LinearModelText) {
  Model model = make_model({"x", "y"}, {{"e", 1, 1}, {"l", -kInf, 4}, {"g", 2, kInf}, {"rg", 1, 3}},
                           {{0, 0, 1}, {1, 0, 1}, {2, 1, 1}, {3, 1, 0.1}});
  model.c = {1, 2};
  model.col_lower[1] = -kInf;
  model.offset = 5;
  // e [1, 1] is written as E 1, l as L 4 and g as G 2. The two-sided rg [1, 3] becomes L 3 with
  // range 3 - 1 = 2. The offset 5 goes out as RHS -5 on the objective row, and y's missing lower
  // bound as MI. 0.1 needs 17 significant digits, 0.10000000000000001, to read back to the same
  // double.
  EXPECT_EQ(mps_text(model),
            "NAME          small\n"
            "OBJSENSE\n MIN\n"
            "ROWS\n N  OBJ\n E  e\n L  l\n G  g\n L  rg\n"
            "COLUMNS\n x OBJ 1\n x e 1\n x l 1\n y OBJ 2\n y g 1\n y rg 0.10000000000000001\n"
            "RHS\n RHS1 OBJ -5\n RHS1 e 1\n RHS1 l 4\n RHS1 g 2\n RHS1 rg 3\n"
            "RANGES\n RNG1 rg 2\n"
            "BOUNDS\n LO BND x 0\n MI BND y\n"
            "ENDATA\n");
  const Model back = read_back(mps_text(model));
  EXPECT_EQ(back.fingerprint(), model.fingerprint());
  EXPECT_EQ(back.A.values[3], 0.1);
}

TEST(MpsWriter, MaximisationWritesTheModelsOwnSigns) {
  // Read with MAX, the model stores c = {-1, -2} and offset 5. The writer restores the file's
  // signs (1, 2 and RHS 5) and writes MAX.
  const Model model =
      read_back("OBJSENSE\n MAX\nROWS\n N o\nCOLUMNS\n x o 1\n y o 2\nRHS\n R o 5\nENDATA\n");
  ASSERT_EQ(model.c, (std::vector<double>{-1, -2}));
  const std::string text = mps_text(model);
  EXPECT_EQ(lines_with(text, "MAX"), (std::vector<std::string>{" MAX"}));
  EXPECT_EQ(lines_with(text, " OBJ "),
            (std::vector<std::string>{" x OBJ 1", " y OBJ 2", " RHS1 OBJ 5"}));
  EXPECT_EQ(read_back(text).fingerprint(), model.fingerprint());
  // The minimising model stores offset -5 and is written with the same RHS 5, so both senses give
  // back the RHS that was read.
  const Model minimise = read_back("ROWS\n N o\nCOLUMNS\n x o 1\nRHS\n R o 5\nENDATA\n");
  EXPECT_EQ(lines_with(mps_text(minimise), "RHS1 OBJ"), (std::vector<std::string>{" RHS1 OBJ 5"}));
}

TEST(MpsWriter, IntegerMarkersAndBounds) {
  Model model = make_model({"a", "b", "c", "d", "e", "f"}, {}, {});
  model.var_types = {VarType::integer, VarType::continuous, VarType::integer,
                     VarType::binary,  VarType::continuous, VarType::continuous};
  model.col_upper = {5, kInf, 2, 1, -3, 7};
  model.col_lower = {0, -kInf, 2, 0, -kInf, 7};
  const std::string text = mps_text(model);
  // Consecutive integer and binary columns share one INTORG/INTEND pair. a stands alone, and the
  // continuous b closes its block. c and d share the next block. Bounds are written per column:
  // [0, 5] as LO and UP, equal bounds as FX, the free b as MI, the binary d as BV plus LO 0 and UP
  // 1, and e [-inf, -3] as MI followed by UP.
  EXPECT_EQ(lines_with(text, "MARKER"),
            (std::vector<std::string>{" MARK0 'MARKER' 'INTORG'", " MARK1 'MARKER' 'INTEND'",
                                      " MARK2 'MARKER' 'INTORG'", " MARK3 'MARKER' 'INTEND'"}));
  EXPECT_EQ(lines_with(text, " BND "),
            (std::vector<std::string>{" LO BND a 0", " UP BND a 5", " MI BND b", " FX BND c 2",
                                      " BV BND d", " LO BND d 0", " UP BND d 1", " MI BND e",
                                      " UP BND e -3", " FX BND f 7"}));
  const Model back = read_back(text);
  EXPECT_EQ(back.fingerprint(), model.fingerprint());
  // e must come back with no lower bound.
  EXPECT_EQ(back.col_lower[4], -kInf);
}

TEST(MpsWriter, ObjectiveRowNameAvoidsConstraintRows) {
  // When a constraint row is already named OBJ, the objective row becomes OBJ_1. With OBJ_1 taken
  // as well it becomes OBJ_2, and the row names still read back unchanged.
  const Model one = make_model({"x"}, {{"OBJ", 1, kInf}}, {{0, 0, 1}});
  EXPECT_EQ(lines_with(mps_text(one), " N  "), (std::vector<std::string>{" N  OBJ_1"}));
  const Model two = make_model({"x"}, {{"OBJ", 1, kInf}, {"OBJ_1", 0, 2}}, {{0, 0, 1}});
  const std::string text = mps_text(two);
  EXPECT_EQ(lines_with(text, " N  "), (std::vector<std::string>{" N  OBJ_2"}));
  const Model back = read_back(text);
  EXPECT_EQ(back.fingerprint(), two.fingerprint());
  EXPECT_EQ(back.row_names, two.row_names);
}

TEST(MpsWriter, QuadraticRoundTrip) {
  Model model = make_model({"x", "y", "z"}, {{"r", -kInf, 1}}, {{0, 0, 1}, {0, 2, -1}});
  model.c = {-1, 0.1, 0};
  model.d = {2, 1, 0};
  // Q holds only the off-diagonal pair (0, 1) and (1, 0) of 0.5. The text has one QUADOBJ section,
  // and z's integer type and the offset survive the round trip.
  model.Q = Sparse::build(3, 3, {{0, 1, 0.5}, {1, 0, 0.5}});
  model.offset = 3;
  model.var_types[2] = VarType::integer;
  model.validate();
  const std::string text = mps_text(model);
  EXPECT_EQ(lines_with(text, "QUADOBJ").size(), 1u);
  const Model back = read_back(text);
  EXPECT_EQ(back.fingerprint(), model.fingerprint());
  EXPECT_EQ(back.variable_names, model.variable_names);
  EXPECT_EQ(back.name, model.name);

  // A diagonal held in Q comes back in d: the same objective.
  Model diagonal = make_model({"x"}, {}, {});
  // Q's diagonal 2 plus d's 1 read back as d = 3 with an empty Q, since the reader keeps diagonal
  // terms in d.
  diagonal.Q = Sparse::build(1, 1, {{0, 0, 2}});
  diagonal.d = {1};
  const Model moved = read_back(mps_text(diagonal));
  EXPECT_EQ(moved.d, (std::vector<double>{3}));
  EXPECT_TRUE(moved.Q.values.empty());
}

TEST(MpsWriter, Refusals) {
  struct Case {
    std::string column, row, model_name;
    double row_lower, row_upper;
    const char* message;
  };
  const char* const kSpace =
      "MPS export with whitespace in names requires fixed-format output; use JSON";
  // Every whitespace character in a name is refused: space, tab, line feed, carriage return,
  // vertical tab and form feed alike. So are a leading '*', a row named 'MARKER', a line break in
  // the model name, a row with no finite bound, and -1e308..1e308, whose width 2e308 overflows a
  // double.
  const Case cases[] = {
      {"a b", "r", "m", 0, 1, kSpace},
      {"x", "r\t1", "m", 0, 1, kSpace},
      {"x", "r\n", "m", 0, 1, kSpace},
      {"x\r", "r", "m", 0, 1, kSpace},
      {"x\v", "r", "m", 0, 1, kSpace},
      {"x", "r\f", "m", 0, 1, kSpace},
      {"*x", "r", "m", 0, 1, "MPS export with names starting with '*' is not supported; use JSON"},
      {"x", "*r", "m", 0, 1, "MPS export with names starting with '*' is not supported; use JSON"},
      {"x", "'MARKER'", "m", 0, 1,
       "MPS export with a row named 'MARKER' is not supported; use JSON"},
      {"x", "r", "two\nlines", 0, 1,
       "MPS export with a line break in the model name is not supported; use JSON"},
      {"x", "r", "m\r", 0, 1,
       "MPS export with a line break in the model name is not supported; use JSON"},
      {"x", "r", "m", -kInf, kInf, "Cannot serialize fully free row to supported MPS subset"},
      {"x", "r", "m", -1e308, 1e308,
       "Cannot serialize row range beyond the double range to supported MPS subset"},
  };
  for (const auto& c : cases) {
    Model model = make_model({c.column}, {{c.row, c.row_lower, c.row_upper}}, {{0, 0, 1}});
    model.name = c.model_name;
    std::ostringstream output;
    expect_error([&] { write_mps(model, output); }, c.message, c.message);
    // Each refusal comes before any text reaches the output.
    EXPECT_TRUE(output.str().empty()) << c.message;
  }
  // A ranged row's bounds come back bit for bit: the range written is the
  // neighbour of upper - lower that the reader turns back into the bound,
  // or the row is written from its lower bound. A pair that no written
  // range gives back is refused rather than changed by an ulp.
  struct Range {
    double lo, hi;
    bool exact;
  };
  const Range kRanges[] = {
      {1.8, 3.6, true},     {-3.6, -1.8, true},  {-8.0, 5.13, true},  // 13.13, not 13.129999999999999
      {-13.87, 16.0, true},  // written from the lower bound with the range 29.87
      {1.0, 1e20, true},    {-1e20, -1.0, true}, {2.2250738585072014e-308, 1.0, true},
      {-383.7, 339.5, false}, {586.2230756922434, 3433.4363898355937, false}};
  for (const Range& r : kRanges) {
    const Model model = make_model({"x"}, {{"r", r.lo, r.hi}}, {{0, 0, 1}});
    // Pairs marked false must be refused as a whole rather than written with an off-by-one-ulp
    // bound.
    if (!r.exact) {
      expect_error([&] { mps_text(model); },
                   "Cannot serialize row range exactly to supported MPS subset; use JSON");
      continue;
    }
    const std::string text = mps_text(model);
    const Model back = read_back(text);
    EXPECT_EQ(back.row_lower[0], r.lo) << text;
    EXPECT_EQ(back.row_upper[0], r.hi) << text;
  }

  // Numbers below the normal range do not read back either.
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double least = std::numeric_limits<double>::min();
  const char* const kSubnormal = "Cannot serialize subnormal number to supported MPS subset";
  // Each place puts a subnormal number where it would be written: objective, matrix entry, column
  // bound and offset. In the last place both row bounds are normal, but the range least + tiny -
  // least is the subnormal tiny.
  const std::function<void(Model&)> kPlaces[] = {
      [&](Model& m) { m.c[0] = -tiny; },
      [&](Model& m) {
        m.A = Sparse::build(1, 1, {{0, 0, tiny}});
      },
      [&](Model& m) { m.col_upper[0] = tiny; },
      [&](Model& m) { m.offset = tiny; },
      [&](Model& m) { m.row_lower[0] = least, m.row_upper[0] = least + tiny; },  // the range
  };
  for (const auto& place : kPlaces) {
    Model model = make_model({"x"}, {{"r", 0, 1}}, {{0, 0, 1}});
    place(model);
    expect_error([&] { mps_text(model); }, kSubnormal);
  }
  // Exactly the smallest normal double, as a bound, an entry and the range least - 0, is still
  // written and read back.
  Model smallest = make_model({"x"}, {{"r", 0, least}}, {{0, 0, least}});
  EXPECT_EQ(read_back(mps_text(smallest)).fingerprint(), smallest.fingerprint());

  // Names the reader reads back unchanged are fine, however odd.
  Model odd = make_model({"x*", "'MARKER'"}, {{"r'", 0, 1}}, {{0, 1, 1}});
  odd.name = "name with spaces";
  EXPECT_EQ(read_back(mps_text(odd)).variable_names, odd.variable_names);
}

// write_mps gives the same text as mps_text and leaves the stream's precision at 17. Validation
// runs before writing, so bad bounds leave the stream empty.
TEST(MpsWriter, WriteMpsValidatesAndSetsPrecision) {
  Model model = make_model({"x"}, {}, {});
  std::ostringstream output;
  write_mps(model, output);
  EXPECT_EQ(output.str(), mps_text(model));
  EXPECT_EQ(output.precision(), 17);
  model.col_lower = {2};
  model.col_upper = {1};
  std::ostringstream refused;
  expect_error([&] { write_mps(model, refused); }, "Invalid bounds for x");
  EXPECT_TRUE(refused.str().empty());
}

}  // namespace
}  // namespace movarek
