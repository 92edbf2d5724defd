// Freeing a JSON value when memory may have run out.
#pragma once

#include <nlohmann/json.hpp>

namespace movarek {

// Frees everything value holds and leaves it an empty array or object, or
// the scalar it was, without the JSON library's own deep destruction: that
// first asks for memory in proportion to the value's widest array or object,
// and a destructor that cannot have it ends the process. Only values without
// children are destroyed here, the last child first, which asks for no
// memory; a list of the ancestors being emptied is kept while memory allows,
// and found again from the value down when it did not.
void release_json(nlohmann::json& value) noexcept;

// Calls release_json on a value when it goes out of scope, on every path.
class ReleasedJson {
 public:
  explicit ReleasedJson(nlohmann::json& value) : value_(value) {}
  ReleasedJson(const ReleasedJson&) = delete;
  ReleasedJson& operator=(const ReleasedJson&) = delete;
  ~ReleasedJson() { release_json(value_); }

 private:
  nlohmann::json& value_;
};

}  // namespace movarek
