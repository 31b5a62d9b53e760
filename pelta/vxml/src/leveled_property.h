// The values of "property" elements in nested levels, innermost first: the
// document, dialog, form item or prompt that pushed a level takes its values
// with it. The base level holds the defaults and is never removed.
#pragma once

#include <list>
#include <map>
#include <string>
#include <string_view>

namespace pelta::vxml::impl {

class LeveledProperty {
public:
  LeveledProperty();
  void PushLevel();
  // The base level stays.
  void PopLevel();
  // Into the innermost level.
  void Set(std::string_view name, std::string_view value);
  // From the innermost level that holds the name; empty when none does.
  std::string Get(std::string_view name) const;
  size_t GetLevels() const { return m_levels.size(); }

private:
  struct NoCase {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::list<std::map<std::string, std::string, NoCase>> m_levels;
};

} // namespace pelta::vxml::impl
