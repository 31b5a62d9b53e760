// The rule engine of the validating edit: pattern syntax, positional rules,
// the text filter and its caret, all headless.
#include <gtest/gtest.h>

#include "rule/rule_pattern.h"

namespace {

// One filter case. The name becomes the test's name, the pattern is set on a fresh RulePattern,
// text and caret go to Apply, and kept and keptCaret are the expected result.
struct FilterCase {
  const char* name;
  const wchar_t* pattern;
  const wchar_t* text;
  std::size_t caret;
  const wchar_t* kept;
  std::size_t keptCaret;
};

// Each case: a fresh pattern, one text change, the text and caret it leaves.
const FilterCase kFilterCases[] = {
    {"DigitsDropATypedLetter", L"[/d]", L"12a3", 4, L"123", 3},
    {"DigitsDropAPastedDash", L"[/d]", L"1-2", 3, L"12", 2},
    {"AccountDropsALeadingDigit", L"(!/d/e)[/u/l/d_]", L"9abc", 4, L"abc", 3},
    {"AccountKeepsLettersDigitsUnderscore", L"(!/d/e)[/u/l/d_]", L"a_B9", 4, L"a_B9", 4},
    {"AccountDropsADash", L"(!/d/e)[/u/l/d_]", L"a-b", 3, L"ab", 2},
    {"AccountFirstMayBeAnyLetter", L"(!/d/e)[/u/l/d_]", L"Zz", 2, L"Zz", 2},
    {"AccountFirstNeverUnderscore", L"(!/d/e)[/u/l/d_]", L"_9a", 3, L"a", 1},
    {"ThreeDigitsThenLowerCase", L"(/d){3}[/l]", L"123abc", 6, L"123abc", 6},
    {"RejectedCharacterShiftsItsSuccessor", L"(/d){3}[/l]", L"12a3b", 5, L"123b", 4},
    {"FourthDigitRefused", L"(/d){3}[/l]", L"1234", 4, L"123", 3},
    {"ZeroCountDropsTheGroup", L"(/d){0}", L"a-b 9~", 6, L"a-b 9~", 6},
    {"NoDefaultMeansPrintableAscii", L"(/d)", L"1a\tb", 4, L"1ab", 3},
    {"RejectedInTheMiddleKeepsTheCaret", L"[/d]", L"1a2", 2, L"12", 1},
    {"RejectedAfterTheCaretLeavesIt", L"[/d]", L"1a2", 1, L"12", 1},
    {"CaretBeyondTheTextIsClamped", L"[/d]", L"12", 9, L"12", 2},
    // Whole code points: U+4E61 ends in 0x61 ("a") and still never passes.
    {"WideCharacterNeverPassesAsItsLowByte", L"[/l]", L"a\u4e61b", 3, L"ab", 2},
    {"LatinOneNeverPasses", L"[/a]", L"x\u00e9y", 3, L"xy", 2},
    {"PastedWideTextInDigits", L"[/d]", L"1\u4e612", 3, L"12", 2},
    {"LiteralWideCharacterInASpec", L"[/d,\u4e61]", L"1\u4e61a", 3, L"1\u4e61", 2},
    {"ItemsAndCommaRuns", L"[ab,,,x]", L"abcx", 4, L"abx", 3},
    {"ExceptItem", L"[!/d]", L"a1 2b", 5, L"a b", 3},
    {"UnknownClassStandsForSlash", L"[/x]", L"x/x", 3, L"/", 1},
    {"SlashBracketInsideAGroup", L"(/))", L"/)a", 3, L"/)a", 3},
    {"OpeningsInsideAGroupArePlain", L"([a)", L"[b", 2, L"[b", 2},
    {"StrayClosingOutsideGroupsIgnored", L"a)b", L"x)", 2, L"x)", 2},
    {"LastDefaultWins", L"[/d][/u]", L"A1B", 3, L"AB", 2},
    {"EmptyGroupAcceptsNothingThere", L"()[/d]", L"12", 2, L"", 0},
};

// The fixture holds no state; each case builds its own RulePattern.
class RuleFilterTest : public ::testing::TestWithParam<FilterCase> {};

// In the case "(/d){3}[/l]" with text "12a3b", 'a' is refused at position 2, so '3' is judged
// there and kept. 'b' falls to the default /l, and the caret drops from 5 to 4.
TEST_P(RuleFilterTest, KeepsWhatThePatternAllows) {
  const FilterCase& c = GetParam();
  RulePattern pattern;
  // Every filter pattern must be accepted; a refused one would stop the case before Apply runs.
  ASSERT_TRUE(pattern.Set(c.pattern));
  const auto out = pattern.Apply(c.text, c.caret);
  EXPECT_EQ(out.text, std::wstring(c.kept));
  EXPECT_EQ(out.caret, c.keptCaret);
}

// Each case's name is its test name, so names must be unique and valid as gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, RuleFilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A pattern that Tokenize must refuse.
struct RefusedCase {
  const char* name;
  const wchar_t* pattern;
};

// In "(/d/)" the slash takes the ')' as its pair, so the group never closes. In "[/d]]" the second
// ']' matches the last opening with an empty stack. The huge count saturates at 2^40, far past
// kMaxPositions.
const RefusedCase kRefusedCases[] = {
    {"UnclosedGroup", L"(/d"},
    {"UnclosedDefault", L"[/d"},
    {"UnclosedCount", L"(/d){3"},
    {"SlashEatsTheClosing", L"(/d/)"},
    {"ClosingAfterTheGroupClosed", L"[/d]]"},
    {"CountBeyondAnyEdit", L"(/d){99999999999999}"},
};

class RuleRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// "(/u)" gives one position, one rule and the "/a" default. A refused Set must leave all three as
// they were.
TEST_P(RuleRefusedTest, LeavesThePatternAsItWas) {
  RulePattern pattern;
  ASSERT_TRUE(pattern.Set(L"(/u)"));
  EXPECT_FALSE(pattern.Set(GetParam().pattern));
  EXPECT_EQ(pattern.Positions().size(), 1u);
  EXPECT_EQ(pattern.Rules().size(), 1u);
  // 95 is the printable ASCII range, 32 to 126, that the default "/a" holds.
  EXPECT_EQ(pattern.DefaultRule().Codes().size(), 95u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuleRefusedTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Set adds the default spec only after Tokenize succeeds, so a refused first pattern leaves no
// positions and an empty default.
TEST(RulePattern, ARefusedPatternLeavesTheFilterOff) {
  RulePattern pattern;
  EXPECT_FALSE(pattern.IsActive());
  EXPECT_FALSE(pattern.Set(L"(/d"));
  EXPECT_FALSE(pattern.IsActive());
}

// Text outside groups is skipped, and the "[...]" default comes first in the list although it is
// written last. "{2}" repeats "/d" as two positions.
TEST(RulePattern, TokenizeListsTheDefaultThenEachPosition) {
  const auto specs = RulePattern::Tokenize(L"x(!/d/e)(/d){2}[/u/l/d_]y");
  ASSERT_TRUE(specs);
  EXPECT_EQ(*specs, (std::vector<std::wstring>{L"/u/l/d_", L"!/d/e", L"/d", L"/d"}));
}

// Only neighbours share a rule: the "/d" after "/u" gets a rule of its own, making three rules for
// four positions.
TEST(RulePattern, EqualNeighboursShareOneRule) {
  RulePattern pattern;
  ASSERT_TRUE(pattern.Set(L"(/d)(/d)(/u)(/d)"));
  EXPECT_EQ(pattern.Rules().size(), 3u);
  EXPECT_EQ(pattern.Positions(), (std::vector<int>{0, 0, 1, 2}));
}

// The second Set appends its position after the first and adds "/l" to the default's "/d".
// Position 2, past the list, then accepts both digits and lower case.
TEST(RulePattern, ASecondPatternAddsToTheFirst) {
  RulePattern pattern;
  ASSERT_TRUE(pattern.Set(L"(/d)[/d]"));
  ASSERT_TRUE(pattern.Set(L"(/u)[/l]"));
  EXPECT_EQ(pattern.Positions(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(pattern.RuleAt(1).Accepts(L'Q'));
  EXPECT_TRUE(pattern.RuleAt(2).Accepts(L'5'));
  EXPECT_TRUE(pattern.RuleAt(2).Accepts(L'q'));
}

// "/e" is the four punctuation runs, 16 + 7 + 6 + 4 = 33 codes, from space to '~'.
TEST(Rule, ClassesCoverExactlyTheirCodes) {
  const struct {
    const wchar_t* code;
    std::size_t size;
    int first, last;
  } kClasses[] = {{L"/d", 10, '0', '9'}, {L"/u", 26, 'A', 'Z'}, {L"/l", 26, 'a', 'z'},
                  {L"/e", 33, ' ', '~'},  {L"/a", 95, ' ', '~'}};
  for (const auto& k : kClasses) {
    Rule rule;
    rule.AddClass(k.code);
    EXPECT_EQ(rule.Codes().size(), k.size) << k.code;
    EXPECT_EQ(*rule.Codes().begin(), k.first) << k.code;
    EXPECT_EQ(*rule.Codes().rbegin(), k.last) << k.code;
  }
  // RemoveClass with "/a" empties the set whatever it held.
  Rule rule;
  rule.AddSpec(L"/a");
  rule.RemoveClass(L"/a");
  EXPECT_TRUE(rule.IsEmpty());
}
