// The transfer groups and their members: added only, first entry kept.
#include <gtest/gtest.h>

#include "env/department_container.h"
#include "env/extension_container.h"

TEST(DepartmentContainer, AGroupIdReceivedAgainKeepsItsFirstName) {
  qel::env::DepartmentContainer departments;
  EXPECT_EQ(departments.Add(7, "售后组"), 1);
  EXPECT_EQ(departments.Add(-3, "销售组"), 1);
  // Re-adding id 7 under another name returns 0, and the map still holds the first name.
  EXPECT_EQ(departments.Add(7, "新名字"), 0);
  EXPECT_EQ(departments.GetDepartments(),
            (qel::env::DepartmentContainer::Map{{-3, "销售组"}, {7, "售后组"}}));
}

TEST(ExtensionContainer, MembersByGroupFirstExtensionKept) {
  qel::env::ExtensionContainer extensions;
  extensions.Add(7, 100, "8001");
  extensions.Add(7, 101, "8002");
  // Member 100 re-added to group 7 keeps "8001". The same member id in group 8 is a separate
  // entry.
  extensions.Add(7, 100, "9999");
  extensions.Add(8, 100, "8001");
  qel::env::ExtensionContainer::Members members{{1, "old"}};
  // Group 9 was never added, so the call returns 0 and the prefilled map keeps its {1, "old"}
  // entry.
  EXPECT_EQ(extensions.GetMembers(9, members), 0);
  EXPECT_EQ(members, (qel::env::ExtensionContainer::Members{{1, "old"}}));
  EXPECT_EQ(extensions.GetMembers(7, members), 2);
  EXPECT_EQ(members, (qel::env::ExtensionContainer::Members{{100, "8001"}, {101, "8002"}}));
}
