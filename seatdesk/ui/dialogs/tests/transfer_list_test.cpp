// The transfer list: groups first, then members under their first group, each
// listed once by its exact number; the result text of a chosen entry.
#include <gtest/gtest.h>

#include "dialogs/transfer_list.h"

using namespace transfer;
using qel::env::DepartmentContainer;
using qel::env::ExtensionContainer;

namespace {

// One extension to add: group id, member id and number, in the order ExtensionContainer::Add takes
// them.
struct Member {
  int64_t group, member;
  const char* number;
};

// One list entry as compared: text, member id (0 for a group), group id; the defaulted == compares
// all three, so both the ids and the order of the list count.
struct Listed {
  std::string text;
  int64_t member, group;
  bool operator==(const Listed&) const = default;
};

// A fresh ExtensionContainer is built on each call, so no case sees another case's extensions; the
// items are flattened into Listed so that one EXPECT_EQ checks the whole list.
std::vector<Listed> Build(const DepartmentContainer::Map& groups, const std::vector<Member>& members) {
  ExtensionContainer extensions;
  for (const auto& m : members)
    extensions.Add(m.group, m.member, m.number);
  std::vector<Listed> out;
  for (const auto& item : BuildTransferList(groups, extensions))
    out.push_back({item.text, item.entry.memberID, item.entry.groupID});
  return out;
}

} // namespace

// Each case gives groups (id to name), members, and the exact list expected. In the third case,
// "800" is in groups 1 and 2, so member 21 is left out, while "801" (member 22) still lists under
// group 2.
TEST(TransferList, GroupsThenMembersEachNumberOnce) {
  const struct {
    const char* what;
    DepartmentContainer::Map groups;
    std::vector<Member> members;
    std::vector<Listed> listed;
  } kCases[] = {
      {"no groups, nothing listed", {}, {{1, 7, "1001"}}, {}},
      {"groups by id, then members by group and id",
       {{20, "售后"}, {10, "销售"}},
       {{20, 5, "2005"}, {10, 9, "1009"}, {10, 3, "1003"}},
       {{"销售", 0, 10}, {"售后", 0, 20}, {"1003", 3, 10}, {"1009", 9, 10}, {"2005", 5, 20}}},
      {"a number in two groups is listed under its first group only; later entries keep their own",
       {{1, "A"}, {2, "B"}},
       {{1, 11, "800"}, {2, 21, "800"}, {2, 22, "801"}},
       {{"A", 0, 1}, {"B", 0, 2}, {"800", 11, 1}, {"801", 22, 2}}},
      {"a number that begins a listed one is still listed",
       {{1, "A"}},
       {{1, 1, "1001"}, {1, 2, "10"}},
       {{"A", 0, 1}, {"1001", 1, 1}, {"10", 2, 1}}},
      {"a group named after a number hides no member",
       {{1, "1001销售"}},
       {{1, 4, "1001"}},
       {{"1001销售", 0, 1}, {"1001", 4, 1}}},
      {"a group without members lists none of another's",
       {{1, "A"}, {2, "B"}},
       {{1, 1, "100"}},
       {{"A", 0, 1}, {"B", 0, 2}, {"100", 1, 1}}},
      {"members of a group that is not offered are left out", {{1, "A"}}, {{9, 1, "900"}}, {{"A", 0, 1}}},
  };
  // c.what names the failing case in the message.
  for (const auto& c : kCases)
    EXPECT_EQ(Build(c.groups, c.members), c.listed) << c.what;
}

// Entries are built {memberID, groupID} but printed group first: {7001, 42} gives "42_7001".
// 9007199254740993 is one more than 2^53, which a double cannot hold exactly, so the last check
// shows the full 64-bit value as text.
TEST(TransferList, ResultNamesGroupThenMember) {
  EXPECT_EQ(TransferResult({0, 42}), "42_0");
  EXPECT_EQ(TransferResult({7001, 42}), "42_7001");
  EXPECT_EQ(TransferResult({-1, 9007199254740993}), "9007199254740993_-1");
}
