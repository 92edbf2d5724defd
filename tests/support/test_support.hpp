// Small helpers shared by the test files.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "movarek/model.hpp"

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

// Runs `body` in a child process whose address space may grow by at most
// `bytes` beyond its size when the child starts, and returns what happened
// there: "" when body returned, the message of the std::exception it threw
// ("std::bad_alloc" when memory ran out), or a description of how the child
// ended otherwise (a sanitizer's report for an allocation it could not make
// ends the child). Threads the body starts share one heap.
std::string run_with_memory_limit(std::size_t bytes, const std::function<void()>& body);

// The same for a body that describes what it saw: its text when it returns.
std::string describe_with_memory_limit(std::size_t bytes, const std::function<std::string()>& body);

// 64-bit FNV-1a over everything a read model holds: its name, every name of
// its columns and rows, and the bytes of every number and index.
std::uint64_t model_digest(const Model& model);

// The public model files whose extension (".mps", ...) is one of these, as
// paths relative to data_dir(), sorted; empty when the models are absent.
// The "large" folder is left out under the sanitizers.
std::vector<std::string> public_model_files(const std::vector<std::string>& extensions);

// A relative model path as a parameterised test's name: every character
// other than a letter or digit becomes '_'.
std::string model_test_name(const ::testing::TestParamInfo<std::string>& info);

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
