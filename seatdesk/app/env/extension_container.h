// qel::env::ExtensionContainer: the members of the transfer groups, group id
// to member id to extension. Entries are only added, and the first extension
// of a member stays.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qel::env {

class ExtensionContainer {
public:
  using Members = std::map<int64_t, std::string>;

  void Add(int64_t groupID, int64_t memberID, const std::string& extension);
  // 0 and `members` untouched for an unknown group; otherwise `members`
  // becomes a copy of the group's and its size is returned.
  int GetMembers(int64_t groupID, Members& members) const;

private:
  std::map<int64_t, Members> m_groups;
};

} // namespace qel::env
