// The registered event handlers ("catch" and its shorthands) in nested
// levels, innermost first, and the choice of one for an event by name,
// condition and count.
#pragma once

#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rt {
class XmlElement;
}

namespace pelta::vxml::impl {

class ExecuteContext;

class LeveledCatchElements {
public:
  void PushLevel();
  void PopLevel();
  // An empty name catches every event.
  void Add(std::string name, rt::XmlElement* handler);
  // The handler for the event, or null. Conditions are evaluated in the
  // current scope for every matching entry; a failing one throws
  // "error.semantic" naming `errorElement`.
  rt::XmlElement* Select(std::string_view event, unsigned count, const rt::XmlElement* errorElement,
                               ExecuteContext& context) const;
  size_t GetLevels() const { return m_levels.size(); }

private:
  using Entry = std::pair<std::string, rt::XmlElement*>;
  std::list<std::vector<Entry>> m_levels;
};

// True when `name` is `prefix` or `prefix` followed by "." and more.
bool EventNameMatches(std::string_view prefix, std::string_view name);

} // namespace pelta::vxml::impl
