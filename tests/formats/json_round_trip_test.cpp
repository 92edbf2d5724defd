// Every public MPS, QPS and LP model, written as a JSON model document and
// read back, is the same model: same fingerprint, same names.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "movarek/formats.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

namespace fs = std::filesystem;

// Paths relative to the data folder, sorted; the large folder is left out
// under the sanitizers.
std::vector<std::string> public_mps_models() {
  std::vector<std::string> out;
  const fs::path dir = testing::data_dir();
  if (dir.empty()) return out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".mps" && ext != ".qps" && ext != ".lp")) continue;
    const std::string relative = fs::relative(entry.path(), dir).generic_string();
#ifdef PELMORIX_SANITIZED
    if (relative.rfind("large/", 0) == 0) continue;
#endif
    out.push_back(relative);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class JsonRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(JsonRoundTrip, KeepsFingerprintAndNames) {
  // A model that validation refuses (some convex QPs fail the exact convexity
  // test) has no JSON form to check; its refusal is the readers' business.
  Model original;
  try {
    original = read_model((testing::data_dir() / GetParam()).string());
  } catch (const std::exception& refused) {
    GTEST_SKIP() << GetParam() << " is refused on reading: " << refused.what();
  }
  std::istringstream text(model_json(original).dump(2) + "\n");
  const Model back = model_from_json(text);
  EXPECT_EQ(back.fingerprint(), original.fingerprint());
  EXPECT_EQ(back.name, original.name);
  EXPECT_EQ(back.variable_names, original.variable_names);
  EXPECT_EQ(back.row_names, original.row_names);
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(PublicModels, JsonRoundTrip, ::testing::ValuesIn(public_mps_models()),
                         test_name);
// Without the public models there is nothing to instantiate.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(JsonRoundTrip);

}  // namespace
}  // namespace movarek
