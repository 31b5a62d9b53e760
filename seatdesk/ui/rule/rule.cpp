// Rule: class codes and literal characters of one position's spec.
#include "rule/rule.h"

#include <utility>
#include <vector>

namespace {

using Range = std::pair<int, int>;

// The codes a class stands for, as inclusive ranges; empty for a text that is
// not a class code.
std::vector<Range> ClassRanges(const std::wstring& code) {
  if (code.size() != 2 || code[0] != L'/')
    return {};
  switch (code[1]) {
  case L'a': return {{32, 126}};
  case L'd': return {{'0', '9'}};
  case L'u': return {{'A', 'Z'}};
  case L'l': return {{'a', 'z'}};
  case L'e': return {{32, 47}, {58, 64}, {91, 96}, {123, 126}};
  default: return {};
  }
}

// Splits an item into its codes: "/" with the character after it, or one
// character.
template <typename Fn> void ForEachCode(const std::wstring& item, std::size_t from, Fn fn) {
  for (std::size_t i = from; i < item.size();) {
    const std::size_t len = item[i] == L'/' && i + 1 < item.size() ? 2 : 1;
    fn(item.substr(i, len));
    i += len;
  }
}

} // namespace

void Rule::AddSpec(const std::wstring& spec) {
  std::size_t start = 0;
  while (start <= spec.size()) {
    std::size_t end = spec.find(L',', start);
    if (end == std::wstring::npos)
      end = spec.size();
    const std::wstring item = spec.substr(start, end - start);
    start = end + 1;
    if (item.empty())
      continue;
    if (item[0] == L'!') {
      AddClass(L"/a");
      ForEachCode(item, 1, [this](const std::wstring& code) { RemoveClass(code); });
    } else {
      ForEachCode(item, 0, [this](const std::wstring& code) { AddClass(code); });
    }
  }
}

void Rule::AddClass(const std::wstring& code) {
  if (code.empty())
    return;
  const auto ranges = ClassRanges(code);
  if (ranges.empty()) {
    m_codes.insert(static_cast<int>(code[0]));
    return;
  }
  for (const auto& [lo, hi] : ranges)
    for (int c = lo; c <= hi; ++c)
      m_codes.insert(c);
}

void Rule::RemoveClass(const std::wstring& code) {
  if (code.empty())
    return;
  if (code == L"/a") {
    m_codes.clear();
    return;
  }
  const auto ranges = ClassRanges(code);
  if (ranges.empty()) {
    m_codes.erase(static_cast<int>(code[0]));
    return;
  }
  for (const auto& [lo, hi] : ranges)
    for (int c = lo; c <= hi; ++c)
      m_codes.erase(c);
}

std::wstring Rule::Filter(const std::wstring& text) const {
  std::wstring kept;
  for (wchar_t c : text)
    if (Accepts(c))
      kept += c;
  return kept;
}
