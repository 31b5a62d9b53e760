// CUBBParseManager: turns a caption marked up with bracket tags ([b]..[/b],
// [color=red]..[/color], [url="page",tip]..[/url]) into a flat list of runs,
// each carrying the tags that apply to it. It knows no tag names; what a tag
// means is its reader's business. No input is refused: brackets that do not
// form a tag, and tags never closed, stay as text.
#pragma once

#include <string>
#include <vector>

#include "text/ubb_run.h"

class CUBBParseManager {
public:
  // What GetCount counts and GetText reads; a later bit overrides an earlier.
  enum Part : int {
    kRun = 0x1,   // the runs / a run's text
    kTag = 0x2,   // a run's tags / a tag's name
    kValue = 0x4, // a tag's values / one value
  };

  virtual ~CUBBParseManager() = default;

  // Replaces the run list with the runs of text; always 1.
  int Parse(const std::wstring& text);

  // -1 when no bit of flags applies.
  int GetCount(int run, int tag, int flags) const;
  // Empty unless run is a valid index.
  std::wstring GetText(int run, int tag, int value, int flags) const;

  const std::vector<UBBRun>& Runs() const { return m_runs; }

  // The steps of Parse, each over a text and a position in it.
  // A tag text after the "[" at pos; empty, with pos just past the "[", when
  // no "]" follows or the tag is "[]".
  static std::wstring ReadTagName(const std::wstring& text, std::size_t& pos);
  struct TextRead {
    std::wstring text; // up to the next tag; "[[" reads as one "["
    std::wstring tag;  // the tag text after it, empty when none
  };
  static TextRead ReadText(const std::wstring& text, std::size_t& pos);
  struct SplitName {
    std::wstring name;
    std::wstring attributes; // from the first blank or "=", leading blanks gone
  };
  static SplitName SplitTag(const std::wstring& tag);
  // Moves pos to the next character that may begin a value; false at the end.
  static bool SkipToToken(const std::wstring& text, std::size_t& pos);
  // The next value of an attribute text from cursor; empty at the end.
  static std::wstring ReadToken(const std::wstring& attributes, std::size_t& cursor);
  // Whether a stray closing tag (such as "/b") may stand unshown, judged from
  // the text before position.
  static bool IsClosingMatched(const std::wstring& text, const std::wstring& name, std::size_t position);

private:
  std::vector<UBBRun> m_runs;
};
