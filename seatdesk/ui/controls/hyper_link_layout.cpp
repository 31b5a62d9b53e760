// The link control's layout: fonts, colours and places of the caption's
// runs, link records, hit tests and the scrolling offset.
#include "controls/hyper_link_layout.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>

namespace {

using P = CUBBParseManager;

// Pairs a lowercase colour name with its colour; ColorFromText compares the whole lowercased text
// to each name, so a name with spaces around it falls through to the numeric forms.
struct NamedColour {
  const wchar_t* name;
  ColorRef colour;
};
constexpr NamedColour kNamedColours[] = {
    {L"red", Rgb(255, 0, 0)},         {L"green", Rgb(0, 255, 0)},      {L"blue", Rgb(0, 0, 255)},
    {L"black", Rgb(0, 0, 0)},         {L"aqua", Rgb(0, 255, 255)},     {L"brown", Rgb(165, 42, 42)},
    {L"cyan", Rgb(0, 255, 255)},      {L"gold", Rgb(255, 215, 0)},     {L"gray", Rgb(128, 128, 128)},
    {L"magenta", Rgb(255, 0, 255)},   {L"maroon", Rgb(128, 0, 0)},     {L"navy", Rgb(0, 0, 128)},
    {L"olive", Rgb(128, 128, 0)},     {L"orange", Rgb(255, 165, 0)},   {L"pink", Rgb(255, 192, 203)},
    {L"purple", Rgb(128, 0, 128)},    {L"silver", Rgb(192, 192, 192)}, {L"snow", Rgb(255, 250, 250)},
    {L"violet", Rgb(238, 130, 238)},  {L"white", Rgb(255, 255, 255)},  {L"yellow", Rgb(255, 255, 0)},
};
// Keeps only the low 24 bits of a colour, so any higher bits from a caller or a parsed number are
// dropped.
constexpr ColorRef kColourBits = 0xFFFFFF;
constexpr const wchar_t* kMailScheme = L"mailto:";
constexpr const wchar_t* kEllipsis = L"...";

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9')
    return c - L'0';
  if (c >= L'a' && c <= L'f')
    return c - L'a' + 10;
  if (c >= L'A' && c <= L'F')
    return c - L'A' + 10;
  return -1;
}

// The leading digits of text in base 10 or 16, saturating instead of
// overflowing; 0 when there are none.
std::uint64_t ReadNumber(const std::wstring& text, std::size_t from, int base) {
  // While the value is at most this ceiling, value * 16 + 15 still fits in 64 bits; above it the
  // result sticks at UINT64_MAX, because UINT64_MAX is itself above the ceiling.
  constexpr std::uint64_t kCeiling = UINT64_MAX / 16;
  std::uint64_t value = 0;
  // Reading stops at the first character that is not a digit of the base, so "12px" in base 10
  // gives 12 and "px" gives 0.
  for (std::size_t i = from; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0 || digit >= base)
      break;
    value = value > kCeiling ? UINT64_MAX : value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  return value;
}

int ReadInt(const std::wstring& text) {
  // A sign is not a digit, so "-5" reads as 0; values past INT32_MAX are cut to INT32_MAX rather
  // than wrapping.
  return static_cast<int>(std::min<std::uint64_t>(ReadNumber(text, 0, 10), INT32_MAX));
}

// Sides are measured in 64 bits and brought into 0..kMaxImageSide here, so a caption of many wide
// runs cannot overflow int.
int ClampSide(std::int64_t side) { return static_cast<int>(std::clamp<std::int64_t>(side, 0, HyperLinkLayout::kMaxImageSide)); }

bool IsLinkTag(const std::wstring& name) { return name == L"url" || name == L"mail"; }

} // namespace

void HyperLinkLayout::SetText(const std::wstring& caption) {
  // A zero extent makes the next GetExtent measure again.
  m_extent = {};
  m_links.clear();
  m_highlighted = -1;
  // Scrolling set up by the old caption's move or fly tags is undone before the new caption is
  // parsed; Render sets it up again if the new caption asks.
  ResetScroll();
  m_parser.Parse(caption);
  m_needsRender = true;
}

void HyperLinkLayout::SetColors(ColorRef colour, int which) {
  // Any bits above 24 in the caller's colour are dropped before the colour is stored.
  colour &= kColourBits;
  // which is a bit set, so one call can give the same colour to several states, e.g. kLinkColour |
  // kHoverColour.
  if (which & kLinkColour)
    m_linkColour = colour;
  if (which & kVisitedColour)
    m_visitedColour = colour;
  if (which & kHoverColour)
    m_hoverColour = colour;
}

void HyperLinkLayout::SetDirection(int clear, int set) {
  // Bits outside the four directions, such as the underline flags, pass through untouched unless
  // named in clear.
  m_direction = set | (m_direction & ~clear);
  // Example: with kLeft set, SetDirection(0, kRight) first gives kLeft | kRight and then drops
  // kLeft; passing kLeft | kRight together keeps both.
  if ((set & kLeft) && !(set & kRight))
    m_direction &= ~kRight;
  if ((set & kRight) && !(set & kLeft))
    m_direction &= ~kLeft;
  if ((set & kUp) && !(set & kDown))
    m_direction &= ~kDown;
  if ((set & kDown) && !(set & kUp))
    m_direction &= ~kUp;
}

void HyperLinkLayout::SetStyle(int clear, int set) { m_style = set | (m_style & ~clear); }

std::wstring HyperLinkLayout::TagName(int run, int tag) const { return Lower(m_parser.GetText(run, tag, 0, P::kTag)); }

std::wstring HyperLinkLayout::Value(int run, int tag, int value) const {
  return m_parser.GetText(run, tag, value, P::kValue);
}

ColorRef HyperLinkLayout::ColorFromText(const std::wstring& text) {
  const std::wstring lower = Lower(text);
  for (const NamedColour& named : kNamedColours)
    if (lower == named.name)
      return named.colour;
  // Leading spaces are skipped; text of spaces only leaves start at the end, where every compare
  // below fails and the decimal read returns 0.
  const std::size_t start = std::min(lower.find_first_not_of(L' '), lower.size());
  if (lower.compare(start, 1, L"#") == 0) {
    // After "#" the hex digits are read with red in the high byte, as in "#RRGGBB", and then
    // rebuilt through Rgb, unlike the two forms below.
    const auto rgb = static_cast<ColorRef>(ReadNumber(lower, start + 1, 16) & kColourBits);
    return Rgb(static_cast<int>(rgb >> 16), static_cast<int>(rgb >> 8), static_cast<int>(rgb));
  }
  // "0x" and decimal values are taken as the stored colour, blue high.
  if (lower.compare(start, 2, L"0x") == 0)
    return static_cast<ColorRef>(ReadNumber(lower, start + 2, 16) & kColourBits);
  return static_cast<ColorRef>(ReadNumber(lower, start, 10) & kColourBits);
}

void HyperLinkLayout::ApplyFontTags(int run, LinkFont& font) const {
  const int tags = m_parser.GetCount(run, 0, P::kTag);
  // Tags are applied in caption order, so a later size or face tag in the same run wins over an
  // earlier one; unknown names are ignored.
  for (int t = 0; t < tags; ++t) {
    const std::wstring name = TagName(run, t);
    if (name == L"font" || name == L"face")
      font.face = Value(run, t, 0);
    else if (name == L"size")
      font.height = std::clamp(ReadInt(Value(run, t, 0)), kMinFontHeight, kMaxFontHeight);
    else if (name == L"b")
      font.weight = LinkFont::kBold;
    else if (name == L"i")
      font.italic = true;
    else if (name == L"u")
      font.underline = true;
    else if (name == L"s")
      font.strikeOut = true;
  }
}

void HyperLinkLayout::ReadScrollValues(int run, int tag) {
  int numbers = 0;
  // Words and numbers may come in any order; only nonzero numbers count, the first as the timer
  // interval in ms and the second as the step, and any further ones are ignored.
  const int values = m_parser.GetCount(run, tag, P::kValue);
  for (int v = 0; v < values; ++v) {
    const std::wstring value = Lower(Value(run, tag, v));
    if (value == L"left")
      SetDirection(0, kLeft);
    else if (value == L"right")
      SetDirection(0, kRight);
    else if (value == L"up")
      SetDirection(0, kUp);
    else if (value == L"down")
      SetDirection(0, kDown);
    else if (const int n = ReadInt(value); n != 0) {
      if (numbers == 0)
        m_scrollMs = n;
      else if (numbers == 1)
        m_scrollStep = std::min(n, kMaxImageSide);
      ++numbers;
    }
  }
}

LinkSize HyperLinkLayout::GetExtent(ITextMeasurer& measurer) {
  // The cached extent is reused only while both sides are positive, so an empty caption is
  // measured again on every call.
  if (m_extent.width > 0 && m_extent.height > 0)
    return m_extent;
  std::int64_t width = 0;
  int height = 0;
  const int runs = m_parser.GetCount(0, 0, P::kRun);
  for (int r = 0; r < runs; ++r) {
    LinkFont font = m_baseFont;
    ApplyFontTags(r, font);
    const LinkSize size = measurer.Measure(font, m_parser.GetText(r, 0, 0, P::kRun));
    // Runs sit side by side on one line: widths add up (negative ones count as 0) and the height
    // is the tallest run's.
    width += std::max(size.width, 0);
    height = std::max(height, size.height);
  }
  m_extent = {ClampSide(width), ClampSide(height)};
  return m_extent;
}

std::wstring HyperLinkLayout::FitWithEllipsis(ITextMeasurer& measurer, const LinkFont& font, const std::wstring& text,
                                              int width) const {
  if (measurer.Measure(font, text).width <= width)
    return text;
  // The longest start of the text that fits with the ellipsis after it.
  std::size_t low = 0, high = text.size();
  // Invariant: a prefix of length low fits with the ellipsis (or low is 0), and no prefix longer
  // than high does; mid rounds up so that low = mid always moves on.
  while (low < high) {
    const std::size_t mid = (low + high + 1) / 2;
    if (measurer.Measure(font, text.substr(0, mid) + kEllipsis).width <= width)
      low = mid;
    else
      high = mid - 1;
  }
  // Example: for ten characters where only four fit with "...", the search visits 5 (fails), 2, 3
  // and 4 (fit) and returns the first four plus "..."; if not even "..." alone fits, "..." is
  // returned.
  return text.substr(0, low) + kEllipsis;
}

std::vector<LinkTextDraw> HyperLinkLayout::Render(ITextMeasurer& measurer, const LinkView& view) {
  GetExtent(measurer);
  std::vector<HyperLinkItem> before;
  // The old records are kept only to carry visited marks over by position; m_links is filled
  // afresh below.
  before.swap(m_links);
  std::vector<LinkTextDraw> draws;
  const int runs = m_parser.GetCount(0, 0, P::kRun);
  // The pen moves right run by run and is kept in 64 bits; each run's left and right are clamped
  // like the extent.
  std::int64_t penX = 0;
  for (int r = 0; r < runs; ++r) {
    LinkFont font = m_baseFont;
    ApplyFontTags(r, font);
    ColorRef colour = view.textColour;
    bool colourGiven = false;
    bool sub = false;
    bool isLink = false;
    HyperLinkItem link;
    const int tags = m_parser.GetCount(r, 0, P::kTag);
    for (int t = 0; t < tags; ++t) {
      const std::wstring name = TagName(r, t);
      if (name == L"sub") {
        sub = true;
      } else if (name == L"color") {
        // A colour tag wins over the link colour whichever comes first, because the link branch
        // below changes colour only while colourGiven is false.
        colour = ColorFromText(Value(r, t, 0));
        colourGiven = true;
      } else if (name == L"move" || name == L"fly") {
        ReadScrollValues(r, t);
        SetStyle(0, name == L"move" ? kMove : kFly);
        // The scrolling restarts from the image's start whenever a run carries a move or fly tag.
        m_offset = 0;
      } else if (const int scheme = IsLinkTag(name) ? -1 : FindScheme(name + L":", m_schemes);
                 IsLinkTag(name) || scheme >= 0) {
        isLink = true;
        // A registered scheme's own text is the prefix; a mail tag gets mailto:, and a url tag
        // gets none.
        const std::wstring prefix = scheme >= 0 ? m_schemes[scheme] : name == L"mail" ? kMailScheme : L"";
        link.url = prefix + ExpandMacros(Value(r, t, 0), m_macros);
        // For url and mail tags the tooltip defaults to the raw first value, before macro
        // expansion; a second value, expanded, replaces it for any link kind.
        if (scheme < 0)
          link.tooltip = Value(r, t, 0);
        if (m_parser.GetCount(r, t, P::kValue) > 1)
          link.tooltip = ExpandMacros(Value(r, t, 1), m_macros);
        if (m_direction & kUnderlineLinks)
          font.underline = true;
        if (!colourGiven)
          colour = m_linkColour;
      }
    }
    const std::wstring text = m_parser.GetText(r, 0, 0, P::kRun);
    const LinkSize size = measurer.Measure(font, text);
    LinkRect rect{0, 0, size.width, size.height};
    // A sub run sits on the client's bottom edge: with a client 30 high and a run 20 high its rect
    // runs from 10 to 30; a run as tall as the client or taller fills it from 0.
    if (sub)
      rect = size.height < view.clientHeight ? LinkRect{0, view.clientHeight - size.height, size.width, view.clientHeight}
                                             : LinkRect{0, 0, size.width, view.clientHeight};
    const int left = ClampSide(penX);
    rect.left = left;
    rect.right = ClampSide(penX + size.width);
    penX += std::max(size.width, 0);

    if (isLink) {
      link.text = text;
      link.font = font;
      link.rect = rect;
      link.colour = colour;
      // Visited marks go by link position only, so a caption whose links change order gives a mark
      // to a different link.
      if (m_links.size() < before.size())
        link.flags |= before[m_links.size()].flags & HyperLinkItem::kVisited;
      m_links.push_back(std::move(link));
    }
    LinkTextDraw draw{text, font, view.enabled ? colour : view.grayText, rect, false};
    // With one run and this style, the text is fitted to the client width and drawn over the whole
    // client instead of at its measured size.
    if (runs == 1 && (m_style & kSingleRunEllipsis)) {
      draw.rect = {0, 0, view.clientWidth, view.clientHeight};
      draw.text = FitWithEllipsis(measurer, font, text, view.clientWidth);
    }
    draws.push_back(std::move(draw));
  }
  m_needsRender = false;
  return draws;
}

int HyperLinkLayout::Period(int clientWidth) const { return std::max(m_extent.width, clientWidth); }

int HyperLinkLayout::ImageTop(int clientHeight) const {
  // Example: an image 20 high in a client 30 high starts at 5; an image as high as the client or
  // higher starts at 0.
  return m_extent.height < clientHeight ? (clientHeight - m_extent.height) / 2 : 0;
}

int HyperLinkLayout::HitTest(int x, int y, const LinkView& view) const {
  const int period = Period(view.clientWidth);
  // Right of where the second copy begins, the point lies in that copy.
  const int imageX = x >= period - m_offset ? x + m_offset - period : x + m_offset;
  // Points above or below the image give a negative or too large imageY, and no link contains
  // them.
  const int imageY = y - ImageTop(view.clientHeight);
  for (std::size_t i = 0; i < m_links.size(); ++i)
    if (m_links[i].rect.Contains(imageX, imageY))
      return static_cast<int>(i);
  return -1;
}

LinkTextDraw HyperLinkLayout::LinkDraw(int index, const LinkView& view) const {
  // index must lie in 0..m_links.size() - 1; Highlight checks it before calling.
  const HyperLinkItem& link = m_links[static_cast<std::size_t>(index)];
  LinkTextDraw draw{link.text, link.font, link.colour, link.rect, index == m_highlighted};
  // Colour order: disabled grey first, then hover, then visited, else the link's own colour from
  // Render.
  if (!view.enabled)
    draw.colour = view.grayText;
  else if (draw.hovered)
    draw.colour = m_hoverColour;
  else if (link.flags & HyperLinkItem::kVisited)
    draw.colour = m_visitedColour;
  return draw;
}

std::vector<LinkTextDraw> HyperLinkLayout::Highlight(int index, const LinkView& view) {
  const int count = static_cast<int>(m_links.size());
  const int before = m_highlighted;
  // Any index out of range, including a stale one after a new caption, means no hovered link.
  m_highlighted = index >= 0 && index < count ? index : -1;
  std::vector<LinkTextDraw> draws;
  // Re-highlighting the same link yields only its own draw, not a second one for the same link.
  if (before >= 0 && before < count && before != m_highlighted)
    draws.push_back(LinkDraw(before, view));
  if (m_highlighted >= 0)
    draws.push_back(LinkDraw(m_highlighted, view));
  return draws;
}

void HyperLinkLayout::MarkVisited(int index) {
  // Indices out of range are ignored.
  if (index >= 0 && index < static_cast<int>(m_links.size()))
    m_links[static_cast<std::size_t>(index)].flags |= HyperLinkItem::kVisited;
}

bool HyperLinkLayout::ScrollTick(int clientWidth) {
  if (!ScrollStyle())
    return false;
  std::int64_t offset = m_offset;
  // kLeft grows the offset and kRight shrinks it; with both set the two steps cancel.
  if (m_direction & kLeft)
    offset += m_scrollStep;
  if (m_direction & kRight)
    offset -= m_scrollStep;
  const std::int64_t period = Period(clientWidth);
  if (period <= 0) {
    m_offset = 0;
    return true;
  }
  // Example: period 100, offset 98 and step 5 give 103, then 3; an offset equal to the period is
  // left as it is.
  if (offset > period)
    offset -= period;
  if (offset < 0)
    offset += period;
  // A step longer than the period still ends inside it.
  if (offset > period || offset < 0)
    offset = (offset % period + period) % period;
  m_offset = static_cast<int>(offset);
  if (m_style & kFly) {
    // With fly, an offset from the image width up to one step past it sets the direction to left
    // only, and an offset above 0 up to one step sets it to right only.
    if (m_offset >= m_extent.width && m_offset <= m_extent.width + m_scrollStep)
      SetDirection(kLeft | kRight, kLeft);
    else if (m_offset > 0 && m_offset <= m_scrollStep)
      SetDirection(kLeft | kRight, kRight);
  }
  return true;
}

void HyperLinkLayout::ResetScroll() {
  SetStyle(kMove | kFly, 0);
  // Only the four direction bits are cleared, so the underline flags survive a new caption.
  SetDirection(kScrollDirections, kLeft);
  m_offset = 0;
  m_scrollStep = kDefaultScrollStep;
  m_scrollMs = kDefaultScrollMs;
}
