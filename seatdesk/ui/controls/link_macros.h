// The link control's macro and scheme lists and what it does with them: a
// link's address and tooltip pass through the macros, and a scheme names a
// tag of its own and an address the parent is told of by the scheme's
// number. This program fills neither list, so both are empty in it.
#pragma once

#include <string>
#include <utility>
#include <vector>

// (key, replacement) pairs.
using LinkMacros = std::vector<std::pair<std::wstring, std::wstring>>;
// URL scheme prefixes, each ending in a colon ("news:").
using LinkSchemes = std::vector<std::wstring>;

// text with every occurrence of each key, in the list's order, replaced;
// a replacement is not searched again for the same key, and an empty key
// replaces nothing.
std::wstring ExpandMacros(const std::wstring& text, const LinkMacros& macros);
// The index of the first scheme text begins with, in any case; -1: none.
int FindScheme(const std::wstring& text, const LinkSchemes& schemes);
