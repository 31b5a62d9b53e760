// The link control's layout, headless, measured by a fixed-width fake:
// extent and places of runs, fonts and colours from tags, link records and
// their rebuilding, hit tests across the scroll wrap, move and fly
// scrolling, and which links open outside the program.
#include <gtest/gtest.h>

#include "controls/hyper_link_layout.h"
#include "controls/link_opening.h"

namespace {

using L = HyperLinkLayout;

// 10 pixels a character (11 in bold; the zero-width space 0), 12 high
// unless the font says otherwise.
class FixedWidth : public ITextMeasurer {
public:
  static constexpr int kWidth = 10;
  static constexpr int kBoldWidth = 11;
  static constexpr int kHeight = 12;
  // Counts each call so tests can see cached results; width is a sum per character, so "ab" then
  // bold "cd" gives 10+10+11+11 = 42.
  LinkSize Measure(const LinkFont& font, const std::wstring& text) override {
    ++calls;
    int width = 0;
    for (const wchar_t c : text)
      width += c == L'\u200b' ? 0 : font.weight >= LinkFont::kBold ? kBoldWidth : kWidth;
    return {width, font.height ? font.height : kHeight};
  }
  int calls = 0;
};

const ColorRef kText = Rgb(1, 2, 3);
const ColorRef kGrey = Rgb(128, 128, 128);
// The colour the layout gives a link with no colour tag, as the tests below expect.
const ColorRef kDefaultLink = Rgb(12, 129, 200);

// Builds a view of the given size with kText as the normal colour and kGrey as the colour used
// while disabled.
LinkView View(int width, int height, bool enabled = true) { return {width, height, enabled, kText, kGrey}; }

class LayoutTest : public ::testing::Test {
protected:
  // Sets the caption, then lays it out and returns the draw list for the view.
  std::vector<LinkTextDraw> Show(const std::wstring& caption, const LinkView& view) {
    layout.SetText(caption);
    return layout.Render(measurer, view);
  }
  // Advances the scroll n times, recording the offset after each tick.
  std::vector<int> Ticks(int n, int clientWidth) {
    std::vector<int> offsets;
    for (int i = 0; i < n; ++i) {
      layout.ScrollTick(clientWidth);
      offsets.push_back(layout.Offset());
    }
    return offsets;
  }
  HyperLinkLayout layout;
  FixedWidth measurer;
};

} // namespace

TEST_F(LayoutTest, ExtentIsTheCaptionOnOneLineMeasuredOnce) {
  layout.SetText(L"ab[b]cd[/b]");
  EXPECT_EQ(layout.GetExtent(measurer), (LinkSize{20 + 22, 12}));
  // The second GetExtent must not call Measure again: the extent is kept until the caption
  // changes.
  const int calls = measurer.calls;
  EXPECT_EQ(layout.GetExtent(measurer), (LinkSize{42, 12}));
  EXPECT_EQ(measurer.calls, calls);

  struct SizeCase {
    const wchar_t* caption;
    LinkSize extent;
  };
  // "x" at size 30 is 10 wide and 30 high, "y" adds 10 at the default height; out-of-range sizes
  // are clamped; an empty caption has no extent.
  const SizeCase sizes[] = {
      {L"[size=30]x[/size]y", {20, 30}},
      {L"[size=999]x[/size]", {10, L::kMaxFontHeight}},
      {L"[size=0]x[/size]", {10, L::kMinFontHeight}},
      {L"", {0, 0}},
  };
  for (const SizeCase& c : sizes) {
    layout.SetText(c.caption);
    EXPECT_EQ(layout.GetExtent(measurer), c.extent) << ::testing::PrintToString(std::wstring(c.caption));
  }
  // 4000 characters would be 40000 pixels; the width is clamped to kMaxImageSide.
  layout.SetText(std::wstring(4000, L'x'));
  EXPECT_EQ(layout.GetExtent(measurer).width, L::kMaxImageSide);
}

TEST_F(LayoutTest, RunsFollowEachOtherAndSubRunsSitAtTheBottom) {
  auto draws = Show(L"ab[b]cd[/b]", View(100, 40));
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].text, L"ab");
  EXPECT_EQ(draws[0].rect, (LinkRect{0, 0, 20, 12}));
  EXPECT_EQ(draws[0].colour, kText);
  EXPECT_EQ(draws[1].rect, (LinkRect{20, 0, 42, 12}));
  EXPECT_EQ(draws[1].font.weight, LinkFont::kBold);
  // A 12-high image in a 40-high client is centred: (40 - 12) / 2 = 14.
  EXPECT_EQ(layout.ImageTop(40), 14);

  draws = Show(L"a[sub]b[/sub]", View(100, 40));
  ASSERT_EQ(draws.size(), 2u);
  // The sub run's rect ends at the client's bottom, 40, so it starts 12 higher at 28.
  EXPECT_EQ(draws[1].rect, (LinkRect{10, 28, 20, 40}));
  // Taller than the control: the control's height from its top.
  draws = Show(L"[size=50][sub]b[/sub][/size]", View(100, 40));
  ASSERT_EQ(draws.size(), 1u);
  // Size 50 exceeds the 40-high client, so the run is cut to the client's height and the image top
  // is 0.
  EXPECT_EQ(draws[0].rect, (LinkRect{0, 0, 10, 40}));
  EXPECT_EQ(layout.ImageTop(40), 0);
}

TEST_F(LayoutTest, FontTagsSetTheRunsFont) {
  layout.SetText(L"[face=\"Noto Sans\"][size=20][B][i][u][s]x[/s][/u][/i][/B][/size][/face]y");
  LinkFont font;
  // Run 0 is "x" inside every tag; run 1, "y", lies outside them all and keeps a default font.
  layout.ApplyFontTags(0, font);
  EXPECT_EQ(font, (LinkFont{L"Noto Sans", 20, LinkFont::kBold, true, true, true}));
  LinkFont plain;
  layout.ApplyFontTags(1, plain);
  EXPECT_EQ(plain, LinkFont{});
}

TEST(LinkColours, FromText) {
  struct ColourCase {
    const wchar_t* text;
    ColorRef colour;
  };
  // Names, hex with # or 0x, and decimal are accepted; 0x and decimal values are read blue-high,
  // so 0x0000FF and 255 are both red.
  const ColourCase cases[] = {
      {L"red", Rgb(255, 0, 0)},
      {L"RED", Rgb(255, 0, 0)},
      {L"#FF0000", Rgb(255, 0, 0)},
      // Taken as stored, blue high: red as well.
      {L"0x0000FF", Rgb(255, 0, 0)},
      {L"255", Rgb(255, 0, 0)},
      {L"  #00ff00", Rgb(0, 255, 0)},
      {L"Navy", Rgb(0, 0, 128)},
      {L"snow", Rgb(255, 250, 250)},
      // Colours keep 24 bits, however long the number.
      {L"#1234567", Rgb(0x23, 0x45, 0x67)},
      {L"4294967295", Rgb(255, 255, 255)},
      {L"99999999999999999999999999", Rgb(255, 255, 255)},
      {L"0x1FF000000", Rgb(0, 0, 0)},
      {L"foo", Rgb(0, 0, 0)},
      {L"", Rgb(0, 0, 0)},
  };
  for (const ColourCase& c : cases)
    EXPECT_EQ(HyperLinkLayout::ColorFromText(c.text), c.colour) << ::testing::PrintToString(std::wstring(c.text));
}

TEST_F(LayoutTest, ColourTagsAndLinkColour) {
  struct Case {
    const wchar_t* caption;
    ColorRef colour;
  };
  const Case cases[] = {
      {L"[color=#FF0000]x[/color]", Rgb(255, 0, 0)},
      {L"[color=red]x[/color]", Rgb(255, 0, 0)},
      {L"[color=0x0000FF]x[/color]", Rgb(255, 0, 0)},
      {L"[color=green][url=a]x[/url][/color]", Rgb(0, 255, 0)}, // a link inside a colour keeps it
      {L"[url=a][color=green]x[/color][/url]", Rgb(0, 255, 0)},
      {L"[url=a]x[/url]", kDefaultLink},
      {L"x", kText},
  };
  for (const Case& c : cases) {
    const auto draws = Show(c.caption, View(100, 20));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].colour, c.colour) << ::testing::PrintToString(std::wstring(c.caption));
    // Only captions with a url tag produce a link record; for those the record must hold the same
    // colour as the draw.
    if (!layout.Links().empty()) {
      EXPECT_EQ(layout.Links()[0].colour, c.colour);
    }
  }
  // Disabled: grey, while the link keeps its colour for later.
  const auto grey = Show(L"[url=a]x[/url]", View(100, 20, false));
  EXPECT_EQ(grey[0].colour, kGrey);
  EXPECT_EQ(layout.Links()[0].colour, kDefaultLink);
}

TEST_F(LayoutTest, LinkRecordsTakeAddressAndTooltip) {
  // The first argument holds bits to clear, the second bits to set; here every link gets an
  // underline.
  layout.SetDirection(0, L::kUnderlineLinks);
  // "A" covers 0..10, "-" 10..20 and "B" 20..30; mail gains a mailto: prefix and uses its address
  // as tooltip; a bare url takes its text as both address and tooltip.
  Show(L"[url=\"http://a/?q=1\",tip]A[/url]-[mail=b@c]B[/mail][url]page[/url]", View(200, 20));
  const auto& links = layout.Links();
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].url, L"http://a/?q=1");
  EXPECT_EQ(links[0].tooltip, L"tip");
  EXPECT_EQ(links[0].text, L"A");
  EXPECT_EQ(links[0].rect, (LinkRect{0, 0, 10, 12}));
  EXPECT_EQ(links[1].url, L"mailto:b@c");
  EXPECT_EQ(links[1].tooltip, L"b@c");
  EXPECT_EQ(links[1].rect, (LinkRect{20, 0, 30, 12}));
  EXPECT_EQ(links[2].url, L"page");
  EXPECT_EQ(links[2].tooltip, L"page");
  for (const auto& link : links)
    EXPECT_TRUE(link.font.underline);
}

TEST_F(LayoutTest, HitTestFollowsTheScrollWrap) {
  // Image 100 wide in a client 150 x 40: period 150, image top 14; the link
  // covers the image's first 50 pixels.
  Show(L"[move=10,40][url=a]abcde[/url]fghij[/move]", View(150, 40));
  const LinkView view = View(150, 40);
  ASSERT_EQ(layout.Links().size(), 1u);
  EXPECT_TRUE(layout.ScrollStyle());
  EXPECT_EQ(layout.ScrollInterval(), 10);
  EXPECT_EQ(layout.ScrollStep(), 40);
  // The image's 12 rows start at 14, so y 14..25 can hit the link while 13 and 26 miss.
  EXPECT_EQ(layout.HitTest(5, 20, view), 0);
  EXPECT_EQ(layout.HitTest(55, 20, view), -1);
  EXPECT_EQ(layout.HitTest(5, 13, view), -1);
  EXPECT_EQ(layout.HitTest(5, 14, view), 0);
  EXPECT_EQ(layout.HitTest(5, 25, view), 0);
  EXPECT_EQ(layout.HitTest(5, 26, view), -1);

  // After one tick the offset is 40, so screen x 5 shows image x 45, still inside the link, and x
  // 20 shows image x 60, outside it.
  ASSERT_EQ(Ticks(1, 150), std::vector<int>{40});
  // The first copy now starts at -40, the second at 110.
  EXPECT_EQ(layout.HitTest(5, 20, view), 0);   // image x 45
  EXPECT_EQ(layout.HitTest(20, 20, view), -1); // image x 60
  EXPECT_EQ(layout.HitTest(109, 20, view), -1);
  EXPECT_EQ(layout.HitTest(110, 20, view), 0); // the second copy's first pixel
  EXPECT_EQ(layout.HitTest(149, 20, view), 0);
  // Each tick adds 40; 120 + 40 = 160 wraps past the 150 period to 10.
  EXPECT_EQ(Ticks(3, 150), (std::vector<int>{80, 120, 10}));
}

TEST_F(LayoutTest, MoveAndFlyScrolling) {
  // Fly turns right just after the start and left again at the image's end.
  Show(L"[fly=10,10]abcde[/fly]", View(100, 20));
  // In a 100-wide client the 50-wide caption steps 10 a tick: down to 0, wrapping to 90, down to
  // 60, back up to 100, wrapping to 10, then 0.
  EXPECT_EQ(Ticks(12, 100), (std::vector<int>{10, 0, 90, 80, 70, 60, 70, 80, 90, 100, 10, 0}));
  EXPECT_EQ(layout.Direction() & (L::kLeft | L::kRight), L::kRight);

  Show(L"[move=right]x[/move]", View(30, 20));
  EXPECT_EQ(layout.ScrollInterval(), L::kDefaultScrollMs);
  // With no numbers the default interval applies, and in a 30-wide client the offset moves one
  // pixel a tick.
  EXPECT_EQ(Ticks(2, 30), (std::vector<int>{29, 28}));

  // Zero numbers are skipped; up keeps the horizontal direction.
  Show(L"[move=0,up,35,4]x[/move]", View(30, 20));
  EXPECT_EQ(layout.ScrollInterval(), 35);
  EXPECT_EQ(layout.ScrollStep(), 4);
  EXPECT_EQ(layout.Direction() & L::kScrollDirections, L::kLeft | L::kUp);

  // Nothing to scroll round: the offset stays 0.
  Show(L"[move=10,5]\u200b[/move]", View(0, 20));
  EXPECT_EQ(Ticks(3, 0), (std::vector<int>{0, 0, 0}));

  // A step beyond the period still lands inside it.
  Show(L"[move=10,999999]abc[/move]", View(50, 20));
  // A step of 999999 is reduced into the 50-pixel period, so each offset stays within 0..50.
  for (const int offset : Ticks(5, 50)) {
    EXPECT_GE(offset, 0);
    EXPECT_LE(offset, 50);
  }

  // A new caption stops it all.
  layout.SetDirection(0, L::kUnderlineHover);
  layout.SetText(L"x");
  EXPECT_FALSE(layout.ScrollStyle());
  EXPECT_FALSE(layout.ScrollTick(30));
  EXPECT_EQ(layout.Offset(), 0);
  EXPECT_EQ(layout.ScrollStep(), L::kDefaultScrollStep);
  EXPECT_EQ(layout.Direction(), L::kLeft | L::kUnderlineHover);
}

TEST_F(LayoutTest, RenderingAgainKeepsVisitedLinksWithoutGrowing) {
  const LinkView view = View(200, 20);
  // Each call sets the given colour for every role in the mask, so links and visited links start
  // black and the hover colour is (7, 90, 173).
  layout.SetColors(Rgb(7, 90, 173), L::kHoverColour);
  layout.SetColors(Rgb(0, 0, 0), L::kLinkColour | L::kVisitedColour);
  Show(L"[url=a]A[/url] [url=b]B[/url] [url=c]C[/url]", view);
  ASSERT_EQ(layout.Links().size(), 3u);
  // Visited flags must survive two further renders, which must not add duplicate records.
  layout.MarkVisited(1);
  layout.Render(measurer, view);
  layout.Render(measurer, view);
  ASSERT_EQ(layout.Links().size(), 3u);
  EXPECT_EQ(layout.Links()[0].flags, 0);
  EXPECT_EQ(layout.Links()[1].flags, HyperLinkItem::kVisited);
  EXPECT_EQ(layout.Links()[2].flags, 0);

  layout.SetColors(Rgb(9, 9, 9), L::kVisitedColour);
  // Only the newly hovered link is redrawn, in the hover colour.
  auto draws = layout.Highlight(1, view);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_TRUE(draws[0].hovered);
  EXPECT_EQ(draws[0].colour, Rgb(7, 90, 173));
  // Moving from link 1 to link 0 redraws B first in the new visited colour, then A hovered.
  draws = layout.Highlight(0, view);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].text, L"B");
  EXPECT_FALSE(draws[0].hovered);
  EXPECT_EQ(draws[0].colour, Rgb(9, 9, 9));
  EXPECT_EQ(draws[1].text, L"A");
  EXPECT_EQ(draws[1].colour, Rgb(7, 90, 173));
  // Clearing the hover while disabled redraws A in grey and leaves nothing highlighted.
  draws = layout.Highlight(-1, View(200, 20, false));
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].colour, kGrey);
  EXPECT_EQ(layout.Highlighted(), -1);

  // A new caption drops the records and needs a render; the earlier visited flag is not carried
  // over.
  layout.SetText(L"[url=d]D[/url]");
  EXPECT_TRUE(layout.Links().empty());
  EXPECT_TRUE(layout.NeedsRender());
  layout.Render(measurer, view);
  EXPECT_EQ(layout.Links()[0].flags, 0);
}

TEST_F(LayoutTest, ASingleRunMayFillTheClientWithAnEllipsis) {
  layout.SetStyle(0, L::kSingleRunEllipsis);
  // Ten characters need 100 pixels against 55; "ab..." takes 50, fills the client rect and fits.
  auto draws = Show(L"abcdefghij", View(55, 20));
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].text, L"ab...");
  EXPECT_EQ(draws[0].rect, (LinkRect{0, 0, 55, 20}));
  draws = Show(L"abcde", View(55, 20));
  EXPECT_EQ(draws[0].text, L"abcde");
  // Two runs disable the ellipsis, so the first run is drawn whole at its measured size.
  draws = Show(L"abcdefghij[b]k[/b]", View(55, 20));
  EXPECT_EQ(draws[0].text, L"abcdefghij");
  EXPECT_EQ(draws[0].rect, (LinkRect{0, 0, 100, 12}));
}

TEST(LinkWords, DirectionAndStyle) {
  HyperLinkLayout layout;
  // Defaults: direction kLeft, style kTooltips only.
  EXPECT_EQ(layout.Direction(), L::kLeft);
  EXPECT_EQ(layout.Style(), L::kTooltips);
  layout.SetDirection(0, L::kRight);
  EXPECT_EQ(layout.Direction(), L::kRight);
  layout.SetDirection(0, L::kDown | L::kUnderlineHover);
  EXPECT_EQ(layout.Direction(), L::kRight | L::kDown | L::kUnderlineHover);
  // A new horizontal bit replaces the old one and a new vertical bit the old vertical one, while
  // other bits stay.
  layout.SetDirection(0, L::kUp | L::kLeft);
  EXPECT_EQ(layout.Direction(), L::kLeft | L::kUp | L::kUnderlineHover);
  layout.SetDirection(L::kUnderlineHover, 0);
  EXPECT_EQ(layout.Direction(), L::kLeft | L::kUp);
  layout.SetStyle(L::kTooltips, L::kSingleRunEllipsis);
  EXPECT_EQ(layout.Style(), L::kSingleRunEllipsis);
}

TEST(LinkOpening, ByScheme) {
  struct Case {
    const wchar_t* url;
    LinkOpenWay way;
    const wchar_t* target;
    bool outside;
  };
  const Case cases[] = {
      {L"", LinkOpenWay::kNothing, L"", false},
      {L"http://a/b", LinkOpenWay::kBrowser, L"http://a/b", true},
      {L"HTTPS://A/B", LinkOpenWay::kBrowser, L"HTTPS://A/B", true},
      {L"www.example.cn/p?x=1", LinkOpenWay::kBrowser, L"http://www.example.cn/p?x=1", false},
      {L"mailto:a@b.cn", LinkOpenWay::kMailer, L"mailto:a@b.cn", true},
      {L"MailTo:a@b.cn", LinkOpenWay::kMailer, L"MailTo:a@b.cn", true},
      {L"file:///etc/passwd", LinkOpenWay::kRefused, L"file:///etc/passwd", false},
      {L"javascript:alert(1)", LinkOpenWay::kRefused, L"javascript:alert(1)", false},
      {L"www.example.cn:8080/a", LinkOpenWay::kRefused, L"www.example.cn:8080/a", false},
  };
  for (const Case& c : cases) {
    const LinkOpening opening = PlanLinkOpening(c.url);
    EXPECT_EQ(opening.way, c.way) << ::testing::PrintToString(std::wstring(c.url));
    EXPECT_EQ(opening.target, c.target);
    EXPECT_EQ(OpensOutside(c.url), c.outside) << ::testing::PrintToString(std::wstring(c.url));
  }
}

TEST(LinkMacros, ExpandMacros) {
  struct Case {
    const char* name;
    LinkMacros macros;
    const wchar_t* text;
    const wchar_t* expanded;
  };
  // Keys are applied in list order over the whole text, so "ab" becomes "bb" and then "cc".
  const Case cases[] = {
      {"the program's empty list", {}, L"http://a/$user$", L"http://a/$user$"},
      {"every occurrence", {{L"$u$", L"7"}}, L"$u$/x/$u$", L"7/x/7"},
      {"keys in the list's order", {{L"a", L"b"}, {L"b", L"c"}}, L"ab", L"cc"},
      {"a replacement is not searched again", {{L"x", L"xx"}}, L"x-x", L"xx-xx"},
      {"an empty key replaces nothing", {{L"", L"z"}}, L"abc", L"abc"},
      {"keys are matched in case", {{L"$U$", L"7"}}, L"$u$", L"$u$"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpandMacros(c.text, c.macros), c.expanded) << c.name;
}

TEST(LinkMacros, FindScheme) {
  // Prefixes are matched without regard to case, and "telnet:h" finds index 2 because "tel:" is
  // not its prefix.
  const LinkSchemes schemes = {L"news:", L"tel:", L"telnet:"};
  struct Case {
    const wchar_t* text;
    const LinkSchemes* list;
    int found;
  };
  const LinkSchemes none;
  const Case cases[] = {
      {L"news:a.b", &none, -1},     {L"news:a.b", &schemes, 0}, {L"TEL:123", &schemes, 1},
      {L"telnet:h", &schemes, 2},   {L"tel", &schemes, -1},     {L"http://a", &schemes, -1},
      {L"", &schemes, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindScheme(c.text, *c.list), c.found) << ::testing::PrintToString(std::wstring(c.text));
}

// Captions pass through the lists: with the program's empty lists nothing
// changes and an unknown tag is no link; with filled ones the macros expand
// address and second value, and a scheme makes a tag of its own.
TEST(LinkMacros, CaptionsPassThroughTheLists) {
  const std::wstring caption = L"[url=\"http://h/_u_\",tip_u_]A[/url][tel=123,call]B[/tel][mail=\"_u_@h\"]C[/mail]";
  struct Case {
    const char* name;
    LinkMacros macros;
    LinkSchemes schemes;
    std::vector<std::wstring> urls, tips;
  };
  const Case cases[] = {
      {"empty lists", {}, {}, {L"http://h/_u_", L"mailto:_u_@h"}, {L"tip_u_", L"_u_@h"}},
      {"filled lists",
       {{L"_u_", L"agent"}},
       {L"tel:"},
       {L"http://h/agent", L"tel:123", L"mailto:agent@h"},
       {L"tipagent", L"call", L"_u_@h"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The layout takes its macro and scheme lists when built; a default-built layout has both
    // empty, as checked below.
    HyperLinkLayout layout(c.macros, c.schemes);
    FixedWidth measurer;
    layout.SetText(caption);
    layout.Render(measurer, View(300, 20));
    std::vector<std::wstring> urls, tips;
    for (const HyperLinkItem& link : layout.Links()) {
      urls.push_back(link.url);
      tips.push_back(link.tooltip);
    }
    EXPECT_EQ(urls, c.urls);
    EXPECT_EQ(tips, c.tips);
  }
  EXPECT_TRUE(HyperLinkLayout().Macros().empty());
  EXPECT_TRUE(HyperLinkLayout().Schemes().empty());
}
