// qel::env::DepartmentContainer: the transfer groups received at login, group
// id to name. Entries are only added, and the first name of an id stays.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qel::env {

class DepartmentContainer {
public:
  using Map = std::map<int64_t, std::string>;

  // 1 when the id was new and is now stored; 0 when it was there (name kept).
  int Add(int64_t groupID, const std::string& name);
  const Map& GetDepartments() const { return m_departments; }

private:
  Map m_departments;
};

} // namespace qel::env
