// How often each form item has prompted and how often each event was
// counted per scope; the "clear" element forgets names. Names compare with
// case.
#pragma once

#include <map>
#include <string>

namespace pelta::vxml::impl {

class PromptCountKeeper {
public:
  unsigned Increment(const std::string& name);
  void Remove(const std::string& name) { m_counts.erase(name); }
  void Clear() { m_counts.clear(); }

private:
  std::map<std::string, unsigned> m_counts;
};

class EventCountKeeper {
public:
  // An event counts for itself and for the counted names it is a dotted
  // extension of: counting "error.badfetch" also counts "error".
  unsigned Increment(const std::string& key, const std::string& event);
  void Remove(const std::string& key) { m_counts.erase(key); }
  void Clear() { m_counts.clear(); }

private:
  std::map<std::string, std::map<std::string, unsigned>> m_counts;
};

} // namespace pelta::vxml::impl
