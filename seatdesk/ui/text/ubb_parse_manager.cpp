// The bracket-tag parser. Parse reads the text once into segments (the text
// before a tag, and the tag), then walks them: each tag looks ahead for its
// closing tag and gives its values to the runs between them. Runs found
// again later are looked up by their start, so a long caption costs about
// as much per run as a short one.
#include "text/ubb_parse_manager.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>

namespace {

constexpr wchar_t kOpen = L'[';
constexpr wchar_t kClose = L']';
constexpr wchar_t kSlash = L'/';
constexpr wchar_t kQuote = L'"';
constexpr wchar_t kComma = L',';
constexpr const wchar_t* kNameEnd = L" =";
// Any character past ASCII may begin a value (a Chinese title, say).
constexpr wchar_t kLastAscii = 0x80;
constexpr std::size_t kSpentAfterClosing = 2;

bool MayStartValue(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'.' ||
         c == L'#' || c == L'&' || c == kQuote || c > kLastAscii;
}

// One step of the reading: the text from start up to the next tag, the tag
// text, and where reading goes on.
struct Segment {
  std::size_t start;
  std::wstring text;
  std::wstring tag;
  std::size_t end;
};

std::vector<Segment> ReadSegments(const std::wstring& text) {
  std::vector<Segment> segments;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    CUBBParseManager::TextRead read = CUBBParseManager::ReadText(text, pos);
    segments.push_back({start, std::move(read.text), std::move(read.tag), pos});
  }
  return segments;
}

// For each name, the segments whose tag closes it (holds a "/" and, without
// its first character, equals the name), in text order.
class Closers {
public:
  explicit Closers(const std::vector<Segment>& segments) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const std::wstring& tag = segments[i].tag;
      if (tag.find(kSlash) != std::wstring::npos)
        m_byName[tag.substr(1)].push_back(i);
    }
  }
  // The first segment after k that closes name; 0 when none does.
  std::size_t After(const std::wstring& name, std::size_t k) const {
    const auto found = m_byName.find(name);
    if (found == m_byName.end())
      return 0;
    const auto next = std::upper_bound(found->second.begin(), found->second.end(), k);
    return next == found->second.end() ? 0 : *next;
  }

private:
  std::unordered_map<std::wstring, std::vector<std::size_t>> m_byName;
};

// The run list with its runs indexed by start, for the same-run lookups.
class RunList {
public:
  explicit RunList(std::vector<UBBRun>& runs) : m_runs(runs) {}

  UBBRun* Same(const std::wstring& text, std::size_t start) {
    const auto found = m_byStart.find(start);
    if (found == m_byStart.end())
      return nullptr;
    for (const std::size_t i : found->second)
      if (m_runs[i].text == text)
        return &m_runs[i];
    return nullptr;
  }
  void Add(std::wstring text, std::size_t start, std::vector<UBBTag> tags) {
    m_byStart[start].push_back(m_runs.size());
    m_runs.push_back({std::move(text), static_cast<int>(start), std::move(tags)});
  }
  void AddUnlessSame(const std::wstring& text, std::size_t start) {
    if (!Same(text, start))
      Add(text, start, {});
  }

private:
  std::vector<UBBRun>& m_runs;
  std::unordered_map<std::size_t, std::vector<std::size_t>> m_byStart;
};

// Judges stray closing tags. The closings of a name already seen, each with
// the two characters after it, are spent; a closing may stand unshown when
// its bare name (without the "/") occurs in the text after them. The walk
// over a name's closings is kept for the whole parse and goes on from where
// it stopped, so the text is searched about once for each name.
class ClosingChains {
public:
  explicit ClosingChains(const std::wstring& text) : m_text(text) {}

  // Judged on the text before the closing tag that ends at position.
  bool Matched(const std::wstring& name, std::size_t position) {
    if (position == m_text.size())
      return true;
    const std::wstring full = std::wstring(1, kOpen) + name + kClose;
    const std::size_t end = position > full.size() ? position - full.size() : 0;
    const std::wstring_view before = std::wstring_view(m_text).substr(0, end);
    Chain& chain = m_chains[name];
    for (;;) {
      const std::size_t from = std::max(chain.next, chain.clearTo);
      if (from + full.size() > end)
        break;
      const std::size_t at = before.find(full, from);
      if (at == std::wstring_view::npos) {
        chain.clearTo = end - full.size() + 1;
        break;
      }
      chain.starts.push_back(at);
      chain.next = at + full.size() + kSpentAfterClosing;
      chain.clearTo = chain.next;
    }
    std::size_t spent = 0;
    if (end >= full.size()) {
      const auto after = std::upper_bound(chain.starts.begin(), chain.starts.end(), end - full.size());
      if (after != chain.starts.begin())
        spent = std::min(end, *(after - 1) + full.size() + kSpentAfterClosing);
    }
    const std::wstring_view bare = std::wstring_view(name).substr(name.empty() ? 0 : 1);
    return before.find(bare, spent) != std::wstring_view::npos;
  }

private:
  struct Chain {
    std::vector<std::size_t> starts; // the closings walked over, in order
    std::size_t next = 0;            // where the next one is looked for
    std::size_t clearTo = 0;         // no closing begins in [next, clearTo)
  };
  const std::wstring& m_text;
  std::unordered_map<std::wstring, Chain> m_chains;
};

std::vector<std::wstring> TagValues(const std::wstring& attributes, std::span<const Segment> inside) {
  if (attributes.empty()) {
    std::wstring inner;
    for (const Segment& s : inside)
      inner += s.text;
    return {inner};
  }
  std::vector<std::wstring> values;
  std::size_t cursor = 0;
  while (cursor < attributes.size()) {
    std::wstring value = CUBBParseManager::ReadToken(attributes, cursor);
    if (!value.empty())
      values.push_back(std::move(value));
  }
  return values;
}

} // namespace

std::wstring CUBBParseManager::ReadTagName(const std::wstring& text, std::size_t& pos) {
  const std::size_t close = text.find(kClose, pos + 1);
  if (close == std::wstring::npos || close <= pos + 1) {
    ++pos;
    return {};
  }
  std::wstring tag = text.substr(pos + 1, close - pos - 1);
  pos = close + 1;
  return tag;
}

CUBBParseManager::TextRead CUBBParseManager::ReadText(const std::wstring& text, std::size_t& pos) {
  TextRead read;
  const std::size_t open = text.find(kOpen, pos);
  if (open == std::wstring::npos) {
    read.text = text.substr(pos);
    pos = text.size();
    return read;
  }
  read.text = text.substr(pos, open - pos);
  if (open + 1 == text.size() || text[open + 1] == kOpen) {
    read.text += kOpen;
    pos = std::min(open + 2, text.size());
    return read;
  }
  pos = open;
  read.tag = ReadTagName(text, pos);
  return read;
}

CUBBParseManager::SplitName CUBBParseManager::SplitTag(const std::wstring& tag) {
  const std::size_t cut = tag.find_first_of(kNameEnd);
  if (cut == std::wstring::npos)
    return {tag, {}};
  const std::size_t attributes = tag.find_first_not_of(L' ', cut);
  return {tag.substr(0, cut), attributes == std::wstring::npos ? std::wstring() : tag.substr(attributes)};
}

bool CUBBParseManager::SkipToToken(const std::wstring& text, std::size_t& pos) {
  while (pos < text.size() && !MayStartValue(text[pos]))
    ++pos;
  return pos < text.size();
}

std::wstring CUBBParseManager::ReadToken(const std::wstring& attributes, std::size_t& cursor) {
  if (!SkipToToken(attributes, cursor))
    return {};
  // A quoted value anywhere further on is taken at once.
  const std::size_t open = attributes.find(kQuote, cursor);
  if (open != std::wstring::npos) {
    const std::size_t close = attributes.find(kQuote, open + 1);
    if (close != std::wstring::npos) {
      cursor = close + 1;
      return attributes.substr(open + 1, close - open - 1);
    }
  }
  const std::size_t start = cursor;
  const std::size_t end = std::min(attributes.find_first_of(kNameEnd, start), attributes.size());
  std::wstring value = attributes.substr(start, end - start);
  const std::size_t comma = attributes.find(kComma, start);
  if (comma == std::wstring::npos) {
    cursor = end;
    return value;
  }
  value.resize(std::min(value.size(), comma - start));
  cursor = start + value.size() + 1;
  return value;
}

bool CUBBParseManager::IsClosingMatched(const std::wstring& text, const std::wstring& name, std::size_t position) {
  return ClosingChains(text).Matched(name, position);
}

int CUBBParseManager::Parse(const std::wstring& text) {
  m_runs.clear();
  RunList runs(m_runs);
  const std::vector<Segment> segments = ReadSegments(text);
  const Closers closers(segments);
  ClosingChains closings(text);
  std::size_t lastEnd = 0;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const Segment& segment = segments[k];
    const std::size_t position = segment.end;
    // Text before a tag is a run of its own, even when the tag ends the
    // text, unless a matched span before already made it one (with its tags).
    if (!segment.text.empty() && (segment.tag.empty() || segment.start >= lastEnd))
      runs.AddUnlessSame(segment.text, segment.start);

    const SplitName split = SplitTag(segment.tag);
    bool closed = split.name.find(kSlash) != std::wstring::npos && closings.Matched(split.name, lastEnd);

    lastEnd = position;
    if (const std::size_t match = closers.After(split.name, k)) {
      closed = true;
      lastEnd = std::max(lastEnd, segments[match].end);
      const std::span<const Segment> inside(segments.begin() + static_cast<long>(k) + 1, match - k);
      const UBBTag tag{split.name, TagValues(split.attributes, inside)};
      for (const Segment& piece : inside) {
        if (piece.text.empty())
          continue;
        if (UBBRun* same = runs.Same(piece.text, piece.start))
          same->tags.push_back(tag);
        else
          runs.Add(piece.text, piece.start, {tag});
      }
    }
    if (!split.name.empty() && !closed)
      runs.Add(std::wstring(1, kOpen) + split.name + split.attributes + kClose, segment.start, {});
  }
  return 1;
}

int CUBBParseManager::GetCount(int run, int tag, int flags) const {
  int count = -1;
  const bool validRun = run >= 0 && run < static_cast<int>(m_runs.size());
  if (flags & kRun)
    count = static_cast<int>(m_runs.size());
  if ((flags & kTag) && validRun)
    count = static_cast<int>(m_runs[run].tags.size());
  if ((flags & kValue) && validRun && tag >= 0 && tag < static_cast<int>(m_runs[run].tags.size()))
    count = static_cast<int>(m_runs[run].tags[tag].values.size());
  return count;
}

std::wstring CUBBParseManager::GetText(int run, int tag, int value, int flags) const {
  if (run < 0 || run >= static_cast<int>(m_runs.size()))
    return {};
  const UBBRun& r = m_runs[run];
  const bool validTag = tag >= 0 && tag < static_cast<int>(r.tags.size());
  std::wstring text;
  if (flags & kRun)
    text = r.text;
  if ((flags & kTag) && validTag)
    text = r.tags[tag].name;
  if ((flags & kValue) && validTag && value >= 0 && value < static_cast<int>(r.tags[tag].values.size()))
    text = r.tags[tag].values[value];
  return text;
}
