#include "formats/json_release.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/test_support.hpp"

namespace movarek {
namespace {

using nlohmann::json;

// An array nested `depth` times around a number.
json nested(std::size_t depth) {
  json value = 1;
  for (std::size_t k = 0; k < depth; ++k) value = json::array({std::move(value)});
  return value;
}

// `count` objects that each hold an array and an object.
json wide(std::size_t count) {
  json value = json::array();
  for (std::size_t k = 0; k < count; ++k)
    value.push_back({{"name", "x" + std::to_string(k)}, {"pair", {k, 2}}, {"more", {{"a", k}}}});
  return value;
}

TEST(JsonRelease, LeavesOnlyTheOuterValue) {
  struct Case {
    const char* label;
    json value;
    json left;
  };
  const Case cases[] = {
      {"number", 7, 7},
      {"string", "text", "text"},
      {"empty array", json::array(), json::array()},
      {"mixed", json::parse(R"({"a": [1, [2, [3, {"b": [4]}]], {}], "c": {"d": "e"}})"),
       json::object()},
      {"deep", nested(1000), json::array()},
      {"wide", wide(1000), json::array()},
  };
  for (const Case& c : cases) {
    json value = c.value;
    release_json(value);
    EXPECT_EQ(value, c.left) << c.label;
  }
}

#ifndef PELMORIX_SANITIZED
// Every block the heap still gives, largest first down to 16 bytes, chained
// through their first bytes.
void* take_all_memory() {
  void* chain = nullptr;
  for (std::size_t size = std::size_t{1} << 24; size >= 16;) {
    void* block = std::malloc(size);
    if (block == nullptr) {
      size /= 2;
      continue;
    }
    *static_cast<void**>(block) = chain;
    chain = block;
  }
  return chain;
}

void give_back(void* chain) {
  while (chain != nullptr) {
    void* next = *static_cast<void**>(chain);
    std::free(chain);
    chain = next;
  }
}
#endif

// With not a byte of memory left, a large value is freed all the same (the
// library's own destruction would need memory for a list of its elements
// and end the process).
TEST(JsonRelease, NeedsNoMemory) {
#ifdef PELMORIX_SANITIZED
  GTEST_SKIP() << "a sanitizer's allocator ends the process on a refused block";
#else
  const std::string outcome = testing::run_with_memory_limit(std::size_t{64} << 20, [] {
    json value = json::array({wide(20000), nested(1000)});
    void* taken = take_all_memory();
    release_json(value);
    const bool emptied = value == json::array();
    give_back(taken);
    // The child reports through its outcome, not through expectations.
    if (!emptied) throw std::runtime_error("value left with children");
  });
  EXPECT_EQ(outcome, "");
#endif
}

}  // namespace
}  // namespace movarek
