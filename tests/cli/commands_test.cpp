/*
 * Tests the inspect, devices and convert commands by running the whole program through run_program
 * and checking exit status, standard output and standard error. Expected outputs are rebuilt from
 * library calls such as read_model, advise_model, hardware_info and Model::fingerprint, so these
 * tests check how the commands use those results rather than fixed numbers. Convert failures must
 * leave existing files untouched and create no missing folders. A parameterized suite round-trips
 * each public model file through JSON and back to MPS.
 */
#include "cli/commands.hpp"

#include <filesystem>

#include "cli/cli_fixtures.hpp"
#include "movarek/advisor.hpp"
#include "movarek/formats.hpp"
#include "solver/tiny_models.hpp"

namespace movarek {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::expect_failure;
using testing::kInf;
using testing::ProgramRun;
using testing::read_file;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

// Two integer columns with a quadratic part: x0^2 + x0 x1 + x1^2 over one row.
Model small_miqp() {
  // Q stores both off-diagonal entries (0,1) and (1,0), so it holds four values. Column 1 is
  // marked binary, so its upper bound is lowered to 1 to agree with that type.
  Model model =
      testing::tiny_model(1, 2, {{0, 0, 1}, {0, 1, 1}}, {-1, -1}, {0, 0}, {3, 3}, {1}, {kInf});
  model.name = "small_miqp";
  model.Q = Sparse::build(2, 2, {{0, 0, 2}, {0, 1, 1}, {1, 0, 1}, {1, 1, 2}});
  model.var_types = {VarType::integer, VarType::binary};
  model.col_upper[1] = 1;
  return model;
}

// Each file yields one model kind, LP, QP, MILP or MIQP. The printed document must equal the
// expected JSON dumped with two-space indentation plus one newline, and its GPU estimate must
// equal advise_model's under default Options.
TEST(InspectCommand, DescribesEachKindOfModel) {
  TempDir dir("inspect");
  const std::string miqp = dir.file("small_miqp.json");
  write_model(small_miqp(), miqp);
  struct Case {
    std::string path;
    std::string type;
    std::int64_t rows, columns, nonzeros;
  };
  const Case cases[] = {
      {write_file(dir.path / "small.lp", testing::kSmallLp).string(), "LP", 2, 2, 4},
      {write_file(dir.path / "small.qps", testing::kSmallQp).string(), "QP", 1, 2, 2},
      {write_file(dir.path / "small_int.lp", testing::kSmallMilp).string(), "MILP", 1, 2, 2},
      {miqp, "MIQP", 1, 2, 2},
  };
  for (const auto& c : cases) {
    // Arguments after the model path are ignored.
    const ProgramRun run = run_program({"inspect", c.path, "--anything", "at all"});
    ASSERT_EQ(run.exit_status, 0) << c.path << run.err;
    EXPECT_EQ(run.err, "");
    const Model model = read_model(c.path);
    const double estimate = advise_model(model, Options{}, hardware_info()).estimated_gpu_bytes;
    const json expected = {{"name", model.name},
                           {"type", c.type},
                           {"rows", c.rows},
                           {"columns", c.columns},
                           {"nonzeros", c.nonzeros},
                           {"fingerprint", model.fingerprint()},
                           {"gpu_storage_estimate_bytes", estimate}};
    EXPECT_EQ(run.out, expected.dump(2) + "\n") << c.path;
  }
  // 48 x (2 entries of A + the stored entries of Q) + 240 x (1 row + 2 columns + 2).
  const Model quadratic = read_model(miqp);
  // This guards that Q survived the write and read; without it, the formula would only check A. If
  // all four written entries are kept, the estimate is 48 × 6 + 240 × 5 = 288 + 1200 = 1488.
  ASSERT_FALSE(quadratic.Q.values.empty());
  EXPECT_EQ(inspect_json(quadratic).at("gpu_storage_estimate_bytes"),
            48.0 * static_cast<double>(2 + quadratic.Q.values.size()) + 240.0 * 5);
}

// The output does not depend on any path or argument after the command word, even a path that does
// not exist. The expected CUDA line matches a build without the CUDA backend.
TEST(DevicesCommand, PrintsTheTwoLines) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"devices"},
        std::vector<std::string>{"devices", "/no/such/model.mps", "--anything"}}) {
    const ProgramRun run = run_program(args);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "CPU: available\nCUDA: CUDA backend not compiled\n");
  }
}

// A JSON model document with one free row, for the MPS writer's refusals.
Model free_row_model() {
  // The single row has both bounds infinite, which makes it a free row.
  return testing::tiny_model(1, 1, {{0, 0, 1}}, {1}, {0}, {1}, {-kInf}, {kInf});
}

// A successful convert prints nothing and keeps the model's fingerprint. The refusal cases then
// run against files that already exist, and the final checks show that no refusal overwrote them
// or created the missing folder.
TEST(ConvertCommand, WritesSilentlyAndRefusesWithoutTouchingFiles) {
  TempDir dir("convert");
  const std::string lp = write_file(dir.path / "small.lp", testing::kSmallLp).string();
  const std::string json_out = dir.file("small.json");
  const ProgramRun run = run_program({"convert", lp, json_out});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_model(json_out).fingerprint(), read_model(lp).fingerprint());

  Model spaced = free_row_model();
  // Dropping every row leaves the whitespace in the variable name as the only reason for refusal;
  // the free row cannot trigger the other message.
  spaced.A = Sparse::build(0, 1, {});
  spaced.row_lower.clear();
  spaced.row_upper.clear();
  spaced.row_names.clear();
  spaced.variable_names = {"my x"};
  const std::string spaced_path = dir.file("spaced.json");
  write_model(spaced, spaced_path);
  const std::string free_path = dir.file("free_row.json");
  write_model(free_row_model(), free_path);

  const std::string kept = "existing content\n";
  const std::string existing_mps = write_file(dir.path / "existing.mps", kept).string();
  const std::string existing_txt = write_file(dir.path / "existing.txt", kept).string();
  const std::string missing_dir = (dir.path / "no" / "such" / "out.json").string();
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"input only", {"convert", lp}, "convert INPUT OUTPUT"},
      {"two outputs", {"convert", lp, existing_mps, existing_txt}, "convert INPUT OUTPUT"},
      {"other extension", {"convert", lp, existing_txt}, "Convert output must be .json or .mps"},
      {"whitespace in names",
       {"convert", spaced_path, existing_mps},
       "MPS export with whitespace in names requires fixed-format output; use JSON"},
      {"free row",
       {"convert", free_path, existing_mps},
       "Cannot serialize fully free row to supported MPS subset"},
      {"missing folder", {"convert", lp, missing_dir}, "Cannot write " + missing_dir},
      {"output is a folder",
       {"convert", lp, dir.path.string() + "/.json"},
       "Cannot write " + dir.path.string() + "/.json"},
  };
  // The folder named ".json" is created before the cases run, so the "output is a folder" path has
  // an accepted extension but cannot be written as a file.
  fs::create_directory(dir.path / ".json");
  for (const auto& c : cases) expect_failure(run_program(c.args), c.message, c.label);
  EXPECT_EQ(read_file(existing_mps), kept);
  EXPECT_EQ(read_file(existing_txt), kept);
  EXPECT_FALSE(fs::exists(missing_dir));
}

// Every public MPS and QPS model that validates goes MPS -> JSON -> MPS
// through the program and keeps its fingerprint and names.
class ConvertRoundTrip : public ::testing::TestWithParam<std::string> {};

// A model the reader refuses is skipped rather than failed, so only readable models are
// round-tripped. Both the JSON and the MPS results must keep the original fingerprint and the
// variable and row names, and neither run may print anything.
TEST_P(ConvertRoundTrip, KeepsTheFingerprint) {
  const std::string input = (testing::data_dir() / GetParam()).string();
  Model original;
  try {
    original = read_model(input);
  } catch (const std::exception& refused) {
    GTEST_SKIP() << GetParam() << " is refused on reading: " << refused.what();
  }
  TempDir dir("convert-round-trip");
  const std::string as_json = dir.file("model.json");
  const std::string as_mps = dir.file("model.mps");
  const ProgramRun to_json = run_program({"convert", input, as_json});
  ASSERT_EQ(to_json.exit_status, 0) << to_json.err;
  const ProgramRun to_mps = run_program({"convert", as_json, as_mps});
  ASSERT_EQ(to_mps.exit_status, 0) << to_mps.err;
  EXPECT_EQ(to_json.out + to_mps.out, "");
  for (const std::string& path : {as_json, as_mps}) {
    const Model back = read_model(path);
    EXPECT_EQ(back.fingerprint(), original.fingerprint()) << path;
    EXPECT_EQ(back.variable_names, original.variable_names) << path;
    EXPECT_EQ(back.row_names, original.row_names) << path;
  }
}

// One test instance is created per .mps or .qps public model file, named by model_test_name.
INSTANTIATE_TEST_SUITE_P(PublicModels, ConvertRoundTrip,
                         ::testing::ValuesIn(testing::public_model_files({".mps", ".qps"})),
                         testing::model_test_name);
// The suite is allowed to have no instances when no public model files are found.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConvertRoundTrip);

}  // namespace
}  // namespace movarek
