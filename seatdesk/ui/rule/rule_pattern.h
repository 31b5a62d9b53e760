// RulePattern: which Rule applies at each position of a validating edit's
// text, built from a pattern such as "(!/d/e)[/u/l/d_]", and the filter that
// runs on every change of the text. Plain data, no windows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rule/rule.h"

class RulePattern {
public:
  // The specs of a pattern: first the default spec ("/a" unless a "[...]"
  // names one, the last winning), then one per position. Empty when the
  // brackets do not balance or the positions would exceed kMaxPositions.
  static std::optional<std::vector<std::wstring>> Tokenize(const std::wstring& pattern);

  // Adds the pattern's rules and positions to what is there. false, and
  // nothing changes, when Tokenize refuses the pattern.
  bool Set(const std::wstring& pattern);

  // Filtering is on once there is a positional rule or a non-empty default.
  bool IsActive() const { return !m_positions.empty() || !m_defaultRule.IsEmpty(); }
  // The rule for a text position: its positional rule, or the default beyond
  // the list.
  const Rule& RuleAt(std::size_t position) const;

  struct Filtered {
    std::wstring text;
    std::size_t caret;
  };
  // Keeps each character its position's rule accepts (positions counted in
  // the kept text) and moves the caret back over every rejected character
  // before it.
  Filtered Apply(const std::wstring& text, std::size_t caret) const;

  // Patterns asking for more positions than this are refused: an edit never
  // holds that much text, and a typo in a count must not exhaust memory.
  static constexpr std::size_t kMaxPositions = 4096;

  const std::vector<Rule>& Rules() const { return m_rules; }
  const std::vector<int>& Positions() const { return m_positions; }
  const Rule& DefaultRule() const { return m_defaultRule; }

private:
  std::vector<Rule> m_rules;
  std::vector<int> m_positions;
  Rule m_defaultRule;
};
