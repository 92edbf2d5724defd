/*
 * Copies each stored name into a string, reserving the result's whole block first.
 */
#include "model/name_list.hpp"

#include "model/large_pages.hpp"

namespace movarek {

std::vector<std::string> NameList::strings() const {
  std::vector<std::string> names;
  reserve_large(names, size());
  for (std::size_t k = 0; k < size(); ++k) names.emplace_back((*this)[k]);
  return names;
}

}  // namespace movarek
