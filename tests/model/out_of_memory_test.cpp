/*
 * Checks failure_message. Any std::bad_alloc, including the derived std::bad_array_new_length,
 * becomes "Out of memory in" followed by the given stage. Every other exception passes through its
 * own what() text unchanged.
 */
#include "model/out_of_memory.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace movarek {
namespace {

TEST(OutOfMemory, ABadAllocSaysWhereMemoryRanOut) {
  EXPECT_EQ(failure_message(std::bad_alloc(), "simplex iteration"),
            "Out of memory in simplex iteration");
  EXPECT_EQ(failure_message(std::bad_array_new_length(), "pdhg engine"),
            "Out of memory in pdhg engine");
  // Every other failure keeps its own text.
  EXPECT_EQ(failure_message(std::runtime_error("Barrier Newton factorization failed"), "barrier"),
            "Barrier Newton factorization failed");
  EXPECT_EQ(failure_message(std::out_of_range("vector"), "barrier"), "vector");
}

}  // namespace
}  // namespace movarek
