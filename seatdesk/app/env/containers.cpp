// The transfer groups and their members.
#include "env/department_container.h"
#include "env/extension_container.h"

namespace qel::env {

int DepartmentContainer::Add(int64_t groupID, const std::string& name) {
  // emplace leaves the map untouched when the id is already present, so .second is false and the
  // first name stays.
  return m_departments.emplace(groupID, name).second ? 1 : 0;
}

void ExtensionContainer::Add(int64_t groupID, int64_t memberID, const std::string& extension) {
  // operator[] creates an empty member map for a new group; emplace then keeps a member's first
  // extension.
  m_groups[groupID].emplace(memberID, extension);
}

int ExtensionContainer::GetMembers(int64_t groupID, Members& members) const {
  auto group = m_groups.find(groupID);
  if (group == m_groups.end())
    return 0;
  members = group->second;
  return int(members.size());
}

} // namespace qel::env
