#include "formats/json_release.hpp"

#include <iterator>
#include <new>
#include <vector>

namespace movarek {

namespace {

using nlohmann::json;

bool has_children(const json& value) { return value.is_structured() && !value.empty(); }

// The last element of an array, or the value of the last member of an
// object (in key order); value has children.
json& last_child(json& value) {
  if (value.is_array()) return value.get_ref<json::array_t&>().back();
  return std::prev(value.get_ref<json::object_t&>().end())->second;
}

// Destroys the last child of value, which has none of its own.
void drop_last_child(json& value) {
  if (value.is_array()) {
    value.get_ref<json::array_t&>().pop_back();
  } else {
    auto& members = value.get_ref<json::object_t&>();
    members.erase(std::prev(members.end()));
  }
}

}  // namespace

void release_json(json& value) noexcept {
  // The ancestors of node along the chain of last children, as far as they
  // were recorded; a gap is walked again from the deepest recorded one.
  std::vector<json*> ancestors;
  json* node = &value;
  for (;;) {
    if (has_children(*node)) {
      json& last = last_child(*node);
      if (!has_children(last)) {
        drop_last_child(*node);
        continue;
      }
      try {
        ancestors.push_back(node);
      } catch (const std::bad_alloc&) {
      }
      node = &last;
      continue;
    }
    if (node == &value) return;
    json* parent = ancestors.empty() ? &value : ancestors.back();
    while (&last_child(*parent) != node) parent = &last_child(*parent);
    if (!ancestors.empty() && parent == ancestors.back()) ancestors.pop_back();
    drop_last_child(*parent);
    node = parent;
  }
}

}  // namespace movarek
