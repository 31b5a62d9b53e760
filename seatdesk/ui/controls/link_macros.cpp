// Macro expansion and scheme lookup for link addresses.
#include "controls/link_macros.h"

#include <cwctype>

// The map is walked in its stored order, so a replacement from an earlier key can still be
// expanded by a later key.
std::wstring ExpandMacros(const std::wstring& text, const LinkMacros& macros) {
  std::wstring result = text;
  for (const auto& [key, replacement] : macros) {
    // An empty key would match at every position, so it is skipped.
    if (key.empty())
      continue;
    // Each search restarts just past the inserted replacement, so a key is never expanded inside
    // its own replacement: key "%u" with replacement "[%u]" turns "%u%u" into "[%u][%u]" and then
    // stops.
    for (std::size_t at = result.find(key); at != std::wstring::npos; at = result.find(key, at)) {
      result.replace(at, key.size(), replacement);
      at += replacement.size();
    }
  }
  return result;
}

int FindScheme(const std::wstring& text, const LinkSchemes& schemes) {
  for (std::size_t i = 0; i < schemes.size(); ++i) {
    const std::wstring& scheme = schemes[i];
    if (scheme.empty() || text.size() < scheme.size())
      continue;
    bool same = true;
    // Both sides go through towlower, so a scheme "news:" also matches text starting with "NEWS:".
    for (std::size_t c = 0; c < scheme.size() && same; ++c)
      same = std::towlower(text[c]) == std::towlower(scheme[c]);
    if (same)
      return static_cast<int>(i);
  }
  return -1;
}
