// Small model files and checks shared by the tests that run the program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "support/test_support.hpp"

namespace movarek::testing {

// Maximise x + y with x + 2y <= 4 and 3x + y <= 6: optimum 2.8 at (1.6, 1.2).
inline constexpr const char* kSmallLp =
    "Maximize\n obj: x + y\nSubject To\n c1: x + 2 y <= 4\n c2: 3 x + y <= 6\nEnd\n";
inline constexpr double kSmallLpOptimum = 2.8;

// Minimise x^2 + y^2 - 2x - 4y with x + y <= 2: optimum -4.5 at (0.5, 1.5).
inline constexpr const char* kSmallQp =
    "NAME SMALLQP\nROWS\n N obj\n L c1\nCOLUMNS\n x obj -2 c1 1\n y obj -4 c1 1\n"
    "RHS\n rhs c1 2\nQUADOBJ\n x x 2\n y y 2\nENDATA\n";
inline constexpr double kSmallQpOptimum = -4.5;

// Minimise x + y with x + y >= 1.5 and x integer.
inline constexpr const char* kSmallMilp =
    "Minimize\n obj: x + y\nSubject To\n c1: x + y >= 1.5\nGeneral\n x\nEnd\n";

inline std::filesystem::path write_file(const std::filesystem::path& path,
                                        const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream input(path, std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

// The lines of a program's output, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream input(text);
  for (std::string line; std::getline(input, line);) lines.push_back(line);
  return lines;
}

// A temporary folder removed at the end of the test.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const std::string& tag) : path(fresh_temp_dir(tag)) {}
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

// Checks that a run failed the way every failure does: exit 1, nothing on
// standard output, exactly the error line with this message on standard error.
inline void expect_failure(const ProgramRun& run, const std::string& message,
                           const std::string& label) {
  EXPECT_EQ(run.exit_status, 1) << label;
  EXPECT_EQ(run.out, "") << label;
  ASSERT_FALSE(run.err.empty()) << label;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << label << ": " << run.err;
  const auto line = nlohmann::json::parse(run.err, nullptr, false);
  ASSERT_TRUE(line.is_object()) << label << ": " << run.err;
  EXPECT_EQ(line, nlohmann::json({{"message", message}, {"status", "ERROR"}})) << label;
  EXPECT_EQ(run.err.rfind("{\"message\":", 0), 0u) << label << ": compact, message first";
}

}  // namespace movarek::testing
