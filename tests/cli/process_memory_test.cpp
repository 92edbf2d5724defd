#include "cli/process_memory.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "movarek/formats.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

// After the program's memory settings, a process whose address space is
// limited still reads a model and obtains blocks of tens of megabytes: a
// large reserved growth step of its heap would be refused there. (Without a
// limit the settings hold in every test that runs the program itself.)
TEST(ProcessMemory, LimitedAddressSpaceKeepsAllocating) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string outcome = testing::run_with_memory_limit(96 * kMiB, [] {
    tune_process_memory();
    std::istringstream text(
        "NAME t\nROWS\n N obj\n L r1\nCOLUMNS\n    x  obj  1  r1  2\nRHS\n    rhs  r1  4\n"
        "ENDATA\n");
    // The child reports through its outcome, not through expectations.
    if (read_mps(text).A.values != std::vector<double>{2.0})
      throw std::runtime_error("model read wrongly");
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int k = 0; k < 3; ++k) blocks.emplace_back(new char[24 * kMiB]);
  });
  EXPECT_EQ(outcome, "");
}

}  // namespace
}  // namespace movarek
