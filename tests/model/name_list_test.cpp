#include "model/name_list.hpp"

#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace movarek {
namespace {

TEST(NameList, KeepsEveryNameByteForByte) {
  EXPECT_EQ(NameList().size(), 0u);
  EXPECT_TRUE(NameList().strings().empty());
  // The empty name, zero bytes, names past the short-string size, and
  // enough of them to move the block of characters several times.
  std::vector<std::string> wanted = {"", "x", std::string("a\0b", 3), "", std::string(40, 'L')};
  for (int i = 0; i < 20000; ++i) wanted.push_back("C" + std::to_string(i));
  NameList names;
  for (const std::string& name : wanted) names.push_back(name);
  ASSERT_EQ(names.size(), wanted.size());
  for (std::size_t k = 0; k < wanted.size(); ++k) EXPECT_EQ(names[k], wanted[k]) << k;
  const std::vector<std::string> strings = names.strings();
  EXPECT_EQ(strings, wanted);
  EXPECT_EQ(strings.capacity(), wanted.size());
}

}  // namespace
}  // namespace movarek
