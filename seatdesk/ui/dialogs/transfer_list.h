// What the transfer dialog offers: every transfer group, then every member of
// each group, each under the list position it is shown at, and the text that
// names the chosen target to the call centre. Plain data, no windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "env/department_container.h"
#include "env/extension_container.h"

namespace transfer {

struct TransferEntry {
  int64_t memberID = 0; // 0: the whole group
  int64_t groupID = 0;
};

struct TransferItem {
  std::string text; // a group's name or a member's agent number
  TransferEntry entry;
};

// The groups in ascending id, then for each group in ascending id its members
// in ascending id. A member whose number is already listed for another member
// (it belongs to two groups) is shown once, under its first group; groups'
// names never hide a member.
std::vector<TransferItem> BuildTransferList(const qel::env::DepartmentContainer::Map& departments,
                                            const qel::env::ExtensionContainer& extensions);

// "group_member", both in decimal; member 0 for the whole group.
std::string TransferResult(const TransferEntry& entry);

} // namespace transfer
