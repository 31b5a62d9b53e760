// The parse walked literally, for comparison with CUBBParseManager::Parse:
// every closing tag is looked for by reading on through the text, every
// same run by walking the whole list, and stray closings judged on a copy
// of the text before them. Slow on purpose; shared by the tests and the
// fuzz target.
#pragma once

#include <string>
#include <vector>

#include "text/ubb_parse_manager.h"

namespace ubbref {

// At the end of the text the closing always counts as matched. Otherwise the text before the
// closing ("[name]" is name.size()+2 long) loses, from the front, each "[name]" with the two
// characters after it, and the name without its first character must still occur in what is left.
// For example, "a[/b]xyb" with name "/b" cuts to "b", which holds "b", giving true.
inline bool ClosingMatched(const std::wstring& text, const std::wstring& name, std::size_t position) {
  if (position == text.size())
    return true;
  const std::size_t cut = name.size() + 2;
  std::wstring before = text.substr(0, position > cut ? position - cut : 0);
  const std::wstring full = L"[" + name + L"]";
  const std::wstring bare = name.substr(1);
  while (before.find(full) != std::wstring::npos)
    before.erase(0, std::min(before.size(), before.find(full) + full.size() + 2));
  return before.find(bare) != std::wstring::npos && before.find(full) == std::wstring::npos;
}

// Linear search for a run with the same text and start; returns the first one, or null.
inline UBBRun* FindSame(std::vector<UBBRun>& runs, const std::wstring& text, std::size_t start) {
  for (UBBRun& r : runs)
    if (r.text == text && r.start == static_cast<int>(start))
      return &r;
  return nullptr;
}

// The segments are read one at a time. For each tag, the text is read on from the tag to the first
// closing of its name, collecting the text pieces between them; each piece gets the tag, either on
// its existing run or as a new run.
inline std::vector<UBBRun> Parse(const std::wstring& text) {
  using P = CUBBParseManager;
  std::vector<UBBRun> runs;
  std::size_t position = 0, lastEnd = 0;
  while (position < text.size()) {
    const std::size_t segmentStart = position;
    const P::TextRead read = P::ReadText(text, position);
    // Text before a tag becomes a run only when the segment has no tag or starts at or after the
    // end of the last matched span; text already inside a span was added with its tags.
    if (!read.text.empty() && (read.tag.empty() || segmentStart >= lastEnd) &&
        !FindSame(runs, read.text, segmentStart))
      runs.push_back({read.text, static_cast<int>(segmentStart), {}});
    const P::SplitName split = P::SplitTag(read.tag);
    bool closed = split.name.find(L'/') != std::wstring::npos && ClosingMatched(text, split.name, lastEnd);
    lastEnd = position;
    std::size_t scan = position;
    std::wstring inner;
    std::vector<std::pair<std::wstring, std::size_t>> pieces;
    while (scan < text.size()) {
      const std::size_t pieceStart = scan;
      const P::TextRead piece = P::ReadText(text, scan);
      inner += piece.text;
      if (!piece.text.empty())
        pieces.emplace_back(piece.text, pieceStart);
      // A piece closes the tag when its tag holds a "/" and, without its first character, equals
      // the name: "/b" closes "b", and "//b" closes "/b".
      if (piece.tag.find(L'/') == std::wstring::npos || piece.tag.substr(1) != split.name)
        continue;
      closed = true;
      if (scan > position)
        lastEnd = scan;
      UBBTag tag{split.name, {}};
      // With no attributes, the one value is all the text between the tags; otherwise the values
      // are the attribute tokens, with empty tokens skipped.
      if (split.attributes.empty()) {
        tag.values.push_back(inner);
      } else {
        for (std::size_t cursor = 0; cursor < split.attributes.size();) {
          const std::wstring value = P::ReadToken(split.attributes, cursor);
          if (!value.empty())
            tag.values.push_back(value);
        }
      }
      for (const auto& [pieceText, start] : pieces) {
        if (UBBRun* same = FindSame(runs, pieceText, start))
          same->tags.push_back(tag);
        else
          runs.push_back({pieceText, static_cast<int>(start), {tag}});
      }
      break;
    }
    // A named tag with no closing stays as a literal run, "[" + name + attributes + "]", at the
    // segment's start.
    if (!split.name.empty() && !closed)
      runs.push_back({L"[" + split.name + split.attributes + L"]", static_cast<int>(segmentStart), {}});
  }
  return runs;
}

inline bool SameTags(const std::vector<UBBTag>& a, const std::vector<UBBTag>& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].values != b[i].values)
      return false;
  return true;
}

// Runs and their tags are compared in order, field by field, so the same runs in another order
// count as different.
inline bool SameRuns(const std::vector<UBBRun>& a, const std::vector<UBBRun>& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].text != b[i].text || a[i].start != b[i].start || !SameTags(a[i].tags, b[i].tags))
      return false;
  return true;
}

} // namespace ubbref
