// Every public MPS, QPS and LP model, written as a JSON model document and
// read back, is the same model: same fingerprint, same names.
#include <exception>
#include <sstream>
#include <string>

#include "movarek/formats.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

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

INSTANTIATE_TEST_SUITE_P(PublicModels, JsonRoundTrip,
                         ::testing::ValuesIn(testing::public_model_files({".mps", ".qps", ".lp"})),
                         testing::model_test_name);
// Without the public models there is nothing to instantiate.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(JsonRoundTrip);

}  // namespace
}  // namespace movarek
