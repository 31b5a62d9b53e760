// Property levels, handler levels with their selection, and the counters.
#include <algorithm>

#include "count_keepers.h"
#include "exec_transfer.h"
#include "execute_context.h"
#include "leveled_catch_elements.h"
#include "leveled_property.h"
#include "pelta/js/context.h"
#include "runtime/xml.h"
#include "vxml_names.h"
#include "vxml_numbers.h"

namespace pelta::vxml::impl {

namespace {

// ASCII only: bytes outside 'A' to 'Z' pass through unchanged, so names are folded without regard
// to locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

} // namespace

// Orders keys case-insensitively, so "Timeout" and "timeout" are one key and Set with either
// spelling replaces the other; being transparent, find takes a string_view without building a
// string.
bool LeveledProperty::NoCase::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

// The base level is made here with its defaults, and PopLevel never removes it, so Get always
// reaches these values when no inner level sets the name.
LeveledProperty::LeveledProperty() {
  m_levels.emplace_front();
  m_levels.front().emplace(kPropBargein, "false");
  m_levels.front().emplace(kPropTimeout, "10000");
}

void LeveledProperty::PushLevel() { m_levels.emplace_front(); }

// Keeps at least one level, so a pop with no matching push leaves the defaults in place.
void LeveledProperty::PopLevel() {
  if (m_levels.size() > 1)
    m_levels.pop_front();
}

void LeveledProperty::Set(std::string_view name, std::string_view value) {
  // Only the innermost level changes; an outer value is hidden, not lost, and comes back when this
  // level is popped.
  m_levels.front().insert_or_assign(std::string(name), std::string(value));
}

// Levels are searched front to back, innermost first; an empty result cannot be told apart from a
// property set to "".
std::string LeveledProperty::Get(std::string_view name) const {
  for (const auto& level : m_levels) {
    const auto found = level.find(name);
    if (found != level.end())
      return found->second;
  }
  return {};
}

bool EventNameMatches(std::string_view prefix, std::string_view name) {
  if (prefix == name)
    return true;
  // "error" matches "error" and "error.badfetch", but not "errorx" (no dot after the prefix) or
  // "err".
  return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix && name[prefix.size()] == '.';
}

void LeveledCatchElements::PushLevel() { m_levels.emplace_front(); }

// Unlike the property levels, this can remove every level; Add then makes a fresh one.
void LeveledCatchElements::PopLevel() {
  if (!m_levels.empty())
    m_levels.pop_front();
}

void LeveledCatchElements::Add(std::string name, rt::XmlElement* handler) {
  if (m_levels.empty())
    m_levels.emplace_front();
  m_levels.front().emplace_back(std::move(name), handler);
}

rt::XmlElement* LeveledCatchElements::Select(std::string_view event, unsigned count,
                                                   const rt::XmlElement* errorElement,
                                                   ExecuteContext& context) const {
  // best only rises to a count above 1 that is at most `count`. With handler counts 1, 2 and 5 and
  // count 3 it ends at 2; with count 0 it stays 1. When no candidate has the final best, for
  // example only a count-2 handler and count 1, the result is null.
  unsigned best = 1;
  std::vector<std::pair<rt::XmlElement*, unsigned>> candidates;
  // Innermost level first and, within a level, in order of adding, so among equal counts the inner
  // and earlier handler wins.
  for (const auto& level : m_levels) {
    for (const auto& [name, handler] : level) {
      if (!name.empty() && !EventNameMatches(name, event))
        continue;
      const std::string cond = handler->GetAttribute(kAttrCond);
      if (!cond.empty()) {
        // The wrapping turns any condition into "1" or "0". It runs for every matching entry in
        // every level, even after a suitable handler was found.
        const auto result = context.GetScript()->Evaluate(("(" + cond + ")?1:0").c_str());
        if (!result)
          throw Event{kEventErrorSemantic, context.GetLastError(), errorElement};
        if (std::string_view(result->c_str()) != "1")
          continue;
      }
      const unsigned c = ReadCount(handler->GetAttribute(kAttrCount));
      candidates.emplace_back(handler, c);
      if (best < c && c <= count)
        best = c;
    }
  }
  // A second pass is needed because best is only known once every candidate has been seen.
  for (const auto& [handler, c] : candidates)
    if (c == best)
      return handler;
  return nullptr;
}

// A name not seen before starts at 0, so its first increment returns 1.
unsigned PromptCountKeeper::Increment(const std::string& name) { return ++m_counts[name]; }

// Each key has its own table of event counts.
unsigned EventCountKeeper::Increment(const std::string& key, const std::string& event) {
  auto& counts = m_counts[key];
  const auto found = counts.find(event);
  // For a recorded event, the event and every recorded name that is its dotted prefix go up by
  // one. With {"error":4, "error.badfetch":2}, incrementing "error.badfetch" makes "error" 5 and
  // returns 3.
  if (found != counts.end()) {
    for (auto& [name, c] : counts)
      if (name != event && EventNameMatches(name, event))
        ++c;
    return ++found->second;
  }
  // A new event starts at 1 plus the counts of the recorded names it is a prefix of. With
  // "error.badfetch" at 2 and "error.semantic" at 1, a new "error" starts at 4. Its own prefixes
  // are not increased on this path.
  unsigned count = 1;
  for (const auto& [name, c] : counts)
    if (EventNameMatches(event, name))
      count += c;
  counts.emplace(event, count);
  return count;
}

} // namespace pelta::vxml::impl
