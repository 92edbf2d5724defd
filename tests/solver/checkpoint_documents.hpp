// Reading checkpoint files back and tampering with them, for the checkpoint tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"

namespace movarek::testing {

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream input(path, std::ios::binary);
  std::ostringstream text;
  text << input.rdbuf();
  return text.str();
}

inline nlohmann::json file_json(const std::filesystem::path& path) {
  std::ifstream input(path);
  return nlohmann::json::parse(input);
}

// One hand edit of a good checkpoint and the refusal it must meet.
struct Tamper {
  const char* label;
  std::function<void(nlohmann::json&)> change;
  const char* message;
};

// Writes each edited copy of `good` to `path` (compact) and expects `read`
// to fail with that case's message.
inline void expect_refusals(const nlohmann::json& good, const std::filesystem::path& path,
                            const std::vector<Tamper>& cases, const std::function<void()>& read) {
  for (const Tamper& c : cases) {
    nlohmann::json document = good;
    c.change(document);
    std::ofstream(path) << document.dump();
    expect_error(read, c.message, c.label);
  }
}

}  // namespace movarek::testing
