/*
 * Builds the out-of-memory wording and uses it for a caught std::bad_alloc, passing any other
 * exception's own text through.
 */
#include "model/out_of_memory.hpp"

#include <new>

namespace movarek {

std::string out_of_memory_message(std::string_view where) {
  std::string message = "Out of memory in ";
  message += where;
  return message;
}

std::string failure_message(const std::exception& error, std::string_view where) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return out_of_memory_message(where);
  return error.what();
}

}  // namespace movarek
