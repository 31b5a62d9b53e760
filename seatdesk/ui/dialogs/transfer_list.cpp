// The transfer list.
#include "dialogs/transfer_list.h"

#include <unordered_set>

namespace transfer {

std::vector<TransferItem> BuildTransferList(const qel::env::DepartmentContainer::Map& departments,
                                            const qel::env::ExtensionContainer& extensions) {
  std::vector<TransferItem> items;
  for (const auto& [groupID, name] : departments)
    items.push_back({name, {0, groupID}});
  // Exact numbers: a prefix match would hide "10" behind "1001", and a group
  // named "1001销售" would hide member 1001.
  std::unordered_set<std::string> listed;
  qel::env::ExtensionContainer::Members members;
  for (const auto& [groupID, name] : departments) {
    if (extensions.GetMembers(groupID, members) == 0)
      continue;
    for (const auto& [memberID, number] : members)
      if (listed.insert(number).second)
        items.push_back({number, {memberID, groupID}});
  }
  return items;
}

std::string TransferResult(const TransferEntry& entry) {
  return std::to_string(entry.groupID) + "_" + std::to_string(entry.memberID);
}

} // namespace transfer
