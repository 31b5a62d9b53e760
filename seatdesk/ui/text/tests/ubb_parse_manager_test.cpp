// The bracket-tag parser, headless: runs and tags of a table of captions,
// the link captions of the navigation bar, the count and text queries, and
// random captions against the literal walk of the parse.
#include <gtest/gtest.h>

#include <random>

#include "text/ubb_parse_manager.h"
#include "ubb_reference.h"

namespace {

// A run list as "text@start{name:value|value}..." joined by " / ".
std::wstring Describe(const std::vector<UBBRun>& runs) {
  // Each run's tags follow in list order, and a tag with no values prints as "{name:}". For
  // example, the run "x" at 13 with move values left and 5 gives "x@13{move:left|5}".
  std::wstring out;
  for (const UBBRun& run : runs) {
    if (!out.empty())
      out += L" / ";
    out += run.text + L"@" + std::to_wstring(run.start);
    for (const UBBTag& tag : run.tags) {
      out += L"{" + tag.name + L":";
      for (std::size_t i = 0; i < tag.values.size(); ++i)
        out += (i ? L"|" : L"") + tag.values[i];
      out += L"}";
    }
  }
  return out;
}

// The name doubles as the test's name and its printed form; runs is the expected Describe output
// of the text.
struct ParseCase {
  const char* name;
  const wchar_t* text;
  const wchar_t* runs;
};

// In NestedTagsInOrder, b has no attributes, so its one value is the whole inner text "xyz". The
// run y is found again by its start and lists b before i because b's span is walked first.
// UnclosedTagLosesItsBlank shows the literal tag rebuilt from name and attributes without the
// blank between them.
const ParseCase kCases[] = {
    {"Empty", L"", L""},
    {"PlainText", L"plain", L"plain@0"},
    {"NestedTagsInOrder", L"[b]x[i]y[/i]z[/b]", L"x@3{b:xyz} / y@7{b:xyz}{i:y} / z@12{b:xyz}"},
    {"ValueFromTheEnclosedText", L"[url]page.htm[/url]", L"page.htm@5{url:page.htm}"},
    {"ValueAfterEquals", L"[color=#FF0000]red[/color]", L"red@15{color:#FF0000}"},
    {"DoubledBracketIsOne", L"a[[b", L"a[@0 / b@3"},
    {"BracketAtTheEndStays", L"ab[", L"ab[@0"},
    {"CommaSeparatesValues", L"[move=left,5]x[/move]", L"x@13{move:left|5}"},
    {"BlanksAndEqualsSeparateValues", L"[font face=arial size=3]x[/font]", L"x@24{font:face|arial|size|3}"},
    {"QuotedValueFurtherOnIsTakenAtOnce", L"[t a=1 b=\"q r\"]x[/t]", L"x@15{t:q r}"},
    {"UnclosedTagIsText", L"[b]unclosed", L"[b]@0 / unclosed@3"},
    {"UnclosedTagLosesItsBlank", L"[font face=arial]x", L"[fontface=arial]@0 / x@17"},
    {"SameTextAtTwoOffsets", L"[b]ab[/b]ab", L"ab@3{b:ab} / ab@9"},
    {"ClosingComparesCase", L"[B]x[/b]", L"[B]@0 / x@3 / [/b]@3"},
    {"BracketWithoutCloseIsDropped", L"[x", L"x@1"},
    {"EmptyTagDropsItsOpening", L"[]x", L"]x@1"},
    {"UrlInsideColour", L"[color=red][url=\"http://a/b?c=1\",tip]go[/url][/color]",
     L"go@37{color:red}{url:http://a/b?c=1|tip}"},
    // Text before a tag at the very end stays.
    {"TextBeforeAnUnclosedTagAtTheEnd", L"hello[b]", L"hello@0 / [b]@0"},
    {"TextBeforeAStrayClosingAtTheEnd", L"x[/b]", L"x@0 / [/b]@0"},
    {"TextAfterASpentClosing", L"[b]x[/b]y[/b]", L"x@3{b:x} / y@8"},
    // U+9875 ends in 0x75 and U+4E00 in 0x00: both begin a value.
    {"ChineseBeginsAValue", L"[url=\"a\",\u9875\u9762]t[/url][x=\u4e00]u[/x]", L"t@12{url:a|\u9875\u9762} / u@24{x:\u4e00}"},
};

// gtest finds this through the argument's namespace and prints the case name in failure messages
// instead of the raw struct bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// Each caption is checked twice: against its written-out run list, and against the literal walk,
// so the table also pins down the reference.
TEST_P(ParseTable, GivesItsRuns) {
  CUBBParseManager parser;
  EXPECT_EQ(parser.Parse(GetParam().text), 1);
  EXPECT_EQ(Describe(parser.Runs()), GetParam().runs);
  EXPECT_TRUE(ubbref::SameRuns(parser.Runs(), ubbref::Parse(GetParam().text)));
}

// gtest needs each generated name to be made of letters, digits and underscores, which the case
// names are.
INSTANTIATE_TEST_SUITE_P(Captions, ParseTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each caption is of the form [url="address",title]title[/url]. The quoted address is taken whole,
// even with "=", "&", ",", ":", "?" or a blank in it. The Chinese title begins a value because it
// lies past ASCII, so the tag gets exactly two values.
TEST(UBBParse, EachNavigationCaptionGivesItsAddressAndTitle) {
  struct Link {
    const wchar_t* address;
    const wchar_t* title;
  };
  const Link links[] = {
      {L"http://crm.example.com/home?token=ab12&name=x&ext=8001&sign=9f", L"\u9996\u9875"},
      {L"http://crm.example.com/customer.jsp?id=1,2", L"\u5ba2\u6237\u8d44\u6599"},
      {L"https://crm.example.com/calls=all", L"\u53d7\u7406\u8bb0\u5f55"},
      {L"http://crm.example.com/password change", L"\u4fee\u6539\u5bc6\u7801"},
      {L"http://crm.example.com:8080/bind", L"\u8bdd\u673a\u7ed1\u5b9a"},
  };
  for (const Link& link : links) {
    const std::wstring caption =
        std::wstring(L"[url=\"") + link.address + L"\"," + link.title + L"]" + link.title + L"[/url]";
    CUBBParseManager parser;
    parser.Parse(caption);
    // ASSERT ends the test at the first link with a different run count, with that link's address
    // in the message.
    ASSERT_EQ(parser.GetCount(0, 0, CUBBParseManager::kRun), 1) << link.address;
    EXPECT_EQ(parser.GetText(0, 0, 0, CUBBParseManager::kRun), link.title);
    // No address holds a "]", so the first "]" ends the opening tag and the title run starts right
    // after it.
    EXPECT_EQ(parser.Runs()[0].start, static_cast<int>(caption.find(L']') + 1));
    ASSERT_EQ(parser.GetCount(0, 0, CUBBParseManager::kValue), 2);
    EXPECT_EQ(parser.GetText(0, 0, 0, CUBBParseManager::kTag), L"url");
    EXPECT_EQ(parser.GetText(0, 0, 0, CUBBParseManager::kValue), link.address);
    EXPECT_EQ(parser.GetText(0, 0, 1, CUBBParseManager::kValue), link.title);
  }
}

// Run 1 is "c", with tag b (one value, its inner text "c") and tag i (values x and y). The queries
// below use those indices.
TEST(UBBParse, CountsAndTextsByFlags) {
  using P = CUBBParseManager;
  P parser;
  parser.Parse(L"a[b][i=x,y]c[/i][/b]");
  // Runs a (no tags) and c (tags b, i).
  ASSERT_EQ(Describe(parser.Runs()), L"a@0 / c@11{b:c}{i:x|y}");
  // Bits are applied in order kRun, kTag, kValue, and a bit whose index is not valid leaves the
  // count before it. For example, {1,7,all} gives 2 runs, then 2 tags of run 1, and tag 7 keeps 2.
  // {0,0,all} ends at 0 because run 0 has no tags, and flags 0 gives -1.
  struct CountCase {
    int run, tag, flags, count;
  };
  const CountCase counts[] = {
      {0, 0, 0, -1},
      {5, 0, P::kRun, 2},
      {1, 0, P::kTag, 2},
      {0, 0, P::kTag, 0},
      {9, 0, P::kTag, -1},
      {9, 0, P::kRun | P::kTag, 2},       // an invalid run leaves the run count
      {1, 1, P::kValue, 2},
      {1, 0, P::kValue, 1},
      {1, 7, P::kRun | P::kTag | P::kValue, 2}, // an invalid tag leaves the tag count
      {1, 7, P::kRun | P::kValue, 2},
      {0, 0, P::kRun | P::kTag | P::kValue, 0},
  };
  for (const CountCase& c : counts)
    EXPECT_EQ(parser.GetCount(c.run, c.tag, c.flags), c.count) << c.run << " " << c.tag << " " << c.flags;

  // A run index that is not valid gives "" whatever the flags. Otherwise, as with counts, a later
  // bit replaces the text only when its index is valid: {1,5,0,kRun|kTag} stays "c", and
  // {1,1,2,all} stays at the tag name "i".
  struct TextCase {
    int run, tag, value, flags;
    const wchar_t* text;
  };
  const TextCase texts[] = {
      {1, 0, 0, P::kRun, L"c"},
      {2, 0, 0, P::kRun, L""},
      {-1, 0, 0, P::kRun, L""},
      {1, 1, 0, P::kTag, L"i"},
      {1, 1, 0, P::kRun | P::kTag, L"i"},
      {1, 5, 0, P::kRun | P::kTag, L"c"},
      {1, 1, 1, P::kRun | P::kTag | P::kValue, L"y"},
      {1, 1, 2, P::kRun | P::kTag | P::kValue, L"i"},
      {1, 1, 1, P::kValue, L"y"},
      {1, 1, 0, 0, L""},
  };
  for (const TextCase& t : texts)
    EXPECT_EQ(parser.GetText(t.run, t.tag, t.value, t.flags), t.text) << t.run << " " << t.tag << " " << t.flags;
}

// A second Parse starts from an empty list, and an empty text leaves no runs: the run count is 0,
// not -1.
TEST(UBBParse, AParseReplacesTheRuns) {
  CUBBParseManager parser;
  parser.Parse(L"[b]x[/b]y");
  parser.Parse(L"z");
  EXPECT_EQ(Describe(parser.Runs()), L"z@0");
  parser.Parse(L"");
  EXPECT_EQ(parser.GetCount(0, 0, CUBBParseManager::kRun), 0);
}

// Seeded random captions built from the pieces that matter to the grammar
// give the same runs as the literal walk, and every run that is not a
// literal tag is the text at its start.
TEST(UBBParse, RandomCaptionsMatchTheLiteralWalk) {
  // The pieces are the grammar's own characters, whole and broken tags, a quote, a comma, a blank
  // and a character past ASCII, so random joins reach doubled brackets, stray and empty closings,
  // and unclosed tags.
  const std::wstring pieces[] = {L"[",  L"]",     L"[[",   L"/",  L"b",      L"[b]",     L"[/b]", L"[i]",
                                 L"[/i]", L"=",   L",",    L" ",  L"\"",     L"x",       L"\u9875", L"[url=\"",
                                 L"[/url]", L"[color=", L"[/color]", L"[//b]", L"a/b", L"[/]", L"[]"};
  // The fixed seed makes a failing caption come back on every run. Each round joins 0 to 23
  // pieces.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 3000; ++round) {
    std::wstring text;
    const int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i)
      text += pieces[rng() % std::size(pieces)];
    CUBBParseManager parser;
    parser.Parse(text);
    // On failure, the message shows the caption and both run lists, so the case can be copied into
    // the table.
    ASSERT_TRUE(ubbref::SameRuns(parser.Runs(), ubbref::Parse(text)))
        << "caption: " << ::testing::PrintToString(text) << "\n got: " << ::testing::PrintToString(Describe(parser.Runs()))
        << "\n want: " << ::testing::PrintToString(Describe(ubbref::Parse(text)));
    for (const UBBRun& run : parser.Runs()) {
      ASSERT_GE(run.start, 0);
      ASSERT_LE(static_cast<std::size_t>(run.start), text.size());
      // A run that is a literal tag is rebuilt from its name and attributes and may not appear in
      // the text (a blank is dropped). Only other runs must equal the text at their start.
      const bool literalTag = run.tags.empty() && run.text.front() == L'[' && run.text.back() == L']';
      EXPECT_TRUE(literalTag || text.compare(run.start, run.text.size(), run.text) == 0)
          << ::testing::PrintToString(text);
    }
  }
}

} // namespace
