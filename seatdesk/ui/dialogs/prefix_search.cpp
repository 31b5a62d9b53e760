// The select-string search.
#include "dialogs/prefix_search.h"

namespace dialogs {

namespace {
// Lowers only ASCII letters; every other byte, including each byte of a UTF-8 sequence, is
// compared as it is.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size())
    return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != Lower(prefix[i]))
      return false;
  return true;
}
} // namespace

// Returns the index of the first item that starts with prefix, or -1 if none does. An empty prefix
// matches index 0 of any non-empty list.
int FindPrefix(const std::vector<std::string>& items, const std::string& prefix) {
  for (size_t i = 0; i < items.size(); ++i)
    if (StartsWithNoCase(items[i], prefix))
      return int(i);
  return -1;
}

} // namespace dialogs
