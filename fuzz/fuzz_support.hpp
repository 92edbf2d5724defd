// Shared pieces of the fuzz targets: each target is one file fuzz/<name>.cpp
// defining LLVMFuzzerTestOneInput, with its seeds in fuzz/corpus/<name>/.
// A reader that takes a path reads the input from a scratch file in a
// folder of its process.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <sstream>
#include <string>

#include "movarek/model.hpp"
#include "movarek/sparse.hpp"

namespace movarek::fuzz {

inline std::string text_of(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Runs a stream reader on the input: a model or a clean error, nothing else
// (a crash, a sanitizer report or a hang is the fault libFuzzer reports).
inline int read_text(Model (*reader)(std::istream&), const std::uint8_t* data, std::size_t size) {
  std::istringstream input(text_of(data, size));
  try {
    reader(input);
  } catch (const std::exception&) {
  }
  return 0;
}

// This process's scratch folder, made on first use and removed at exit.
inline const std::string& scratch_folder() {
  static const std::string folder = "/tmp/pelmorix-fuzz-" + std::to_string(::getpid());
  // Registered once the name exists, so the removal runs before the name
  // is destroyed at exit.
  static const bool made = [] {
    std::filesystem::create_directories(folder);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return true;
  }();
  (void)made;
  return folder;
}

// Writes the input to `name` in this process's scratch folder and returns
// its path.
inline std::string scratch_file(const std::uint8_t* data, std::size_t size,
                                const std::string& name = "input.json") {
  const std::string path = scratch_folder() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// min x0 + 2 x1 subject to x0 + x1 >= 1, x0 - x1 <= 0.5, x >= 0: the model the
// checkpoint and certificate targets read their documents against.
inline Model small_lp() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Model m;
  m.name = "small";
  m.c = {1.0, 2.0};
  m.d = {0.0, 0.0};
  m.col_lower = {0.0, 0.0};
  m.col_upper = {kInf, kInf};
  m.var_types = {VarType::continuous, VarType::continuous};
  m.variable_names = {"x0", "x1"};
  m.row_lower = {1.0, -kInf};
  m.row_upper = {kInf, 0.5};
  m.row_names = {"r0", "r1"};
  m.A = Sparse::build(2, 2, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 0, 1.0}, {1, 1, -1.0}});
  m.Q = Sparse::build(2, 2, {});
  m.validate();
  return m;
}

}  // namespace movarek::fuzz
