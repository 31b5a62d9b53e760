// Rule: the set of character codes one position of a validating edit accepts,
// built from a spec such as "/u/l/d_" or "!/d/e". Plain data, no windows.
#pragma once

#include <set>
#include <string>

class Rule {
public:
  virtual ~Rule() = default;

  // Comma-separated items; an item starting with "!" means everything (/a)
  // except what follows; any other item adds its class codes and characters.
  void AddSpec(const std::wstring& spec);
  // "/a", "/d", "/u", "/l", "/e" add their class; any other text its first
  // character.
  void AddClass(const std::wstring& code);
  // As AddClass, removing; "/a" empties the set.
  void RemoveClass(const std::wstring& code);

  // The characters of text that are in the set, whole code points compared:
  // a character outside the set never passes, whatever its low byte.
  std::wstring Filter(const std::wstring& text) const;
  bool Accepts(wchar_t c) const { return m_codes.count(static_cast<int>(c)) != 0; }
  bool IsEmpty() const { return m_codes.empty(); }
  const std::set<int>& Codes() const { return m_codes; }

private:
  std::set<int> m_codes;
};
