// What the bracket-tag parser makes of a text: runs of plain text, each with
// the tags that apply to it. Plain data; offsets count characters.
#pragma once

#include <string>
#include <vector>

struct UBBTag {
  std::wstring name; // as written; the reader lower-cases it when it cares
  std::vector<std::wstring> values;
};

struct UBBRun {
  std::wstring text;
  int start = 0;             // where the text begins in the parsed text
  std::vector<UBBTag> tags;  // enclosing tags before the tags inside them
};
