// RulePattern: pattern syntax, positional rules and the text filter.
#include "rule/rule_pattern.h"

#include <vector>

namespace {

const std::wstring kAllSpec = L"/a";

wchar_t OpeningOf(wchar_t closing) {
  switch (closing) {
  case L')': return L'(';
  case L']': return L'[';
  case L'}': return L'{';
  default: return 0;
  }
}

// Openings count only outside a group; inside one they are plain characters.
bool BracketsBalance(const std::wstring& p) {
  std::vector<wchar_t> stack;
  wchar_t current = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const wchar_t c = p[i];
    if (c == L'/') {
      ++i;
      continue;
    }
    if (c == L'(' || c == L'[' || c == L'{') {
      if (stack.empty()) {
        stack.push_back(c);
        current = c;
      }
      continue;
    }
    const wchar_t opening = OpeningOf(c);
    if (opening == 0 || opening != current)
      continue;
    if (stack.empty() || stack.back() != opening)
      return false;
    stack.pop_back();
  }
  return stack.empty();
}

// The text from `from` up to the next `closing`, "/" pairs copied whole;
// `end` is left on the closing character (or the end of the pattern).
std::wstring Collect(const std::wstring& p, std::size_t from, wchar_t closing, std::size_t& end) {
  std::wstring spec;
  std::size_t i = from;
  while (i < p.size() && p[i] != closing) {
    if (p[i] == L'/' && i + 1 < p.size()) {
      spec += p.substr(i, 2);
      i += 2;
      continue;
    }
    spec += p[i++];
  }
  end = i;
  return spec;
}

// "{n}" right after a group: the count, read as a decimal that stops at the
// first non-digit (so "{x}" reads as 0); saturates instead of overflowing.
long long ReadCount(const std::wstring& digits) {
  constexpr long long kSaturated = 1LL << 40;
  long long n = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9')
      break;
    n = n * 10 + (c - L'0');
    if (n > kSaturated)
      return kSaturated;
  }
  return n;
}

} // namespace

std::optional<std::vector<std::wstring>> RulePattern::Tokenize(const std::wstring& p) {
  if (!BracketsBalance(p))
    return std::nullopt;
  std::vector<std::wstring> specs{kAllSpec};
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == L'[') {
      std::size_t end = 0;
      specs[0] = Collect(p, i + 1, L']', end);
      i = end;
      continue;
    }
    if (p[i] != L'(')
      continue;
    std::size_t end = 0;
    const std::wstring spec = Collect(p, i + 1, L')', end);
    i = end;
    long long count = 1;
    if (i + 1 < p.size() && p[i + 1] == L'{') {
      std::size_t close = 0;
      const std::wstring digits = Collect(p, i + 2, L'}', close);
      count = ReadCount(digits);
      i = close;
    }
    if (count <= 0)
      continue;
    if (specs.size() - 1 + static_cast<unsigned long long>(count) > kMaxPositions)
      return std::nullopt;
    specs.insert(specs.end(), static_cast<std::size_t>(count), spec);
  }
  return specs;
}

bool RulePattern::Set(const std::wstring& pattern) {
  const auto specs = Tokenize(pattern);
  if (!specs)
    return false;
  m_defaultRule.AddSpec(specs->front());
  // Consecutive equal specs share one rule. The first position always gets a
  // rule of its own, even for an empty spec (which then accepts nothing).
  const std::wstring* previous = nullptr;
  int index = -1;
  for (std::size_t i = 1; i < specs->size(); ++i) {
    const std::wstring& spec = (*specs)[i];
    if (previous == nullptr || spec != *previous) {
      m_rules.emplace_back();
      m_rules.back().AddSpec(spec);
      index = static_cast<int>(m_rules.size()) - 1;
    }
    previous = &spec;
    m_positions.push_back(index);
  }
  return true;
}

const Rule& RulePattern::RuleAt(std::size_t position) const {
  if (position < m_positions.size())
    return m_rules[static_cast<std::size_t>(m_positions[position])];
  return m_defaultRule;
}

RulePattern::Filtered RulePattern::Apply(const std::wstring& text, std::size_t caret) const {
  Filtered out{{}, caret < text.size() ? caret : text.size()};
  // Positions are counted in the kept text: a rejected character's successor
  // is judged by the same position's rule.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (RuleAt(out.text.size()).Accepts(text[i])) {
      out.text += text[i];
      continue;
    }
    if (out.text.size() < out.caret)
      --out.caret;
  }
  return out;
}
