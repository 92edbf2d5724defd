#include "model/name_table.hpp"

#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace movarek {
namespace {

template <typename List>
std::int64_t add(NameTable& table, List& names, const std::string& name) {
  const std::int64_t earlier = table.insert(name, name_hash(name), names.size());
  if (earlier < 0) names.push_back(name);
  return earlier;
}

// Names held in the slots (up to seven bytes) and in the list (eight and
// more), names that differ only in a zero byte or in length, the empty name,
// and enough of them to grow the table several times.
template <typename List>
void expect_each_name_found_by_its_index() {
  List names;
  NameTable table(names);
  std::vector<std::string> wanted = {"",        "a",         std::string("a\0", 2),
                                     "abcdefg", "abcdefgh",  "abcdefghi",
                                     std::string("abcdefg\0", 8), "R1", "R10"};
  for (int i = 0; i < 5000; ++i) wanted.push_back((i % 2 ? "C" : "LONGER_NAME_") + std::to_string(i));
  for (const std::string& name : wanted) EXPECT_EQ(add(table, names, name), -1) << name;
  ASSERT_EQ(names.size(), wanted.size());
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    EXPECT_EQ(table.find(wanted[k], name_hash(wanted[k])), static_cast<std::int64_t>(k));
    // A repeated name is refused with the index of the first one.
    EXPECT_EQ(add(table, names, wanted[k]), static_cast<std::int64_t>(k));
  }
  EXPECT_EQ(names.size(), wanted.size());
  for (const std::string& absent :
       std::vector<std::string>{"b", "abcdefgj", "R100", std::string("\0", 1)})
    EXPECT_EQ(table.find(absent, name_hash(absent)), -1) << absent;
}

TEST(NameTable, FindsEachNameByItsIndex) {
  expect_each_name_found_by_its_index<std::vector<std::string>>();
  expect_each_name_found_by_its_index<NameList>();
}

TEST(NameTable, HashDependsOnEveryByteAndTheLength) {
  EXPECT_NE(name_hash("a"), name_hash(std::string("a\0", 2)));
  EXPECT_NE(name_hash("abcdefgh1"), name_hash("abcdefgh2"));
  EXPECT_NE(name_hash("x"), name_hash("y"));
  EXPECT_EQ(name_hash("same name"), name_hash(std::string("same name")));
}

}  // namespace
}  // namespace movarek
