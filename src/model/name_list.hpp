// A growing list of names kept in one block of characters: appending a name
// copies its bytes once and never moves a string object, and the list turns
// into strings once, at their final count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/large_pages.hpp"

namespace movarek {

class NameList {
 public:
  std::size_t size() const { return starts_.size() - 1; }

  // The name at index (< size()); valid until the next push_back.
  std::string_view operator[](std::size_t index) const {
    return {chars_.data() + starts_[index], starts_[index + 1] - starts_[index]};
  }

  // Appends a name (any bytes, the empty name too).
  void push_back(std::string_view name) {
    chars_.insert(chars_.end(), name.begin(), name.end());
    starts_.push_back(chars_.size());
  }

  // Every name as a string, in order, in a vector of exactly size() names.
  std::vector<std::string> strings() const;

 private:
  std::vector<char, LargePageAllocator<char>> chars_;
  std::vector<std::size_t, LargePageAllocator<std::size_t>> starts_{0};  // where each name begins, and one past the last
};

}  // namespace movarek
