// Small helpers shared by the test files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace movarek::testing {

// Runs `body` and checks that it throws a std::exception whose what() is
// exactly `message`. Reports which case failed through `label`.
void expect_error(const std::function<void()>& body, const std::string& message,
                  const std::string& label = "");

// Same, but only requires `fragment` to occur in the message.
void expect_error_containing(const std::function<void()>& body, const std::string& fragment,
                             const std::string& label = "");

// The folder of public test models (../shared/data beside the project), or
// an empty path when it is absent; tests that need it GTEST_SKIP() then.
std::filesystem::path data_dir();

// The public model files whose extension is one of `extensions` (".mps"
// and the like), as sorted paths relative to data_dir(); the large folder is
// left out under the sanitizers. Empty when the folder is absent.
std::vector<std::string> public_model_files(const std::vector<std::string>& extensions);

// A test parameter name for a path: every character but letters and digits
// becomes '_'.
std::string parameter_name(const std::string& path);

// A fresh, empty temporary folder for one test; removed by the caller.
std::filesystem::path fresh_temp_dir(const std::string& tag);

}  // namespace movarek::testing

// Skips the current test with a clear message when the public models are absent.
#define PELMORIX_REQUIRE_DATA()                                                           \
  do {                                                                                    \
    if (::movarek::testing::data_dir().empty())                                           \
      GTEST_SKIP() << "public test models not found (expected ../shared/data beside the " \
                      "project)";                                                         \
  } while (0)
