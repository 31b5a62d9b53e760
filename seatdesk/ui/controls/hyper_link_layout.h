// HyperLinkLayout: what the rich-text link control decides, without a
// window. It parses the caption, picks each run's font and colour, lays the
// runs out on one line in an image of the caption, keeps the link records
// for hit tests and hover, and scrolls the image round in the client area.
// It measures text through ITextMeasurer; the control draws what it says.
#pragma once

#include <string>
#include <vector>

#include "controls/link_geometry.h"
#include "controls/link_macros.h"
#include "text/ubb_parse_manager.h"

// One link of the caption, in image coordinates.
struct HyperLinkItem {
  static constexpr int kVisited = 0x2;
  std::wstring text;
  std::wstring url;
  std::wstring tooltip;
  LinkFont font;
  LinkRect rect;
  ColorRef colour = 0;
  int flags = 0;
};

// One piece of text to draw into the caption image.
struct LinkTextDraw {
  std::wstring text;
  LinkFont font;
  ColorRef colour = 0;
  LinkRect rect;
  bool hovered = false; // a link drawn as hovered (its font gets the hover hook)
};

// What the control is like when it draws.
struct LinkView {
  int clientWidth = 0;
  int clientHeight = 0;
  bool enabled = true;
  ColorRef textColour = 0;
  ColorRef grayText = Rgb(128, 128, 128);
};

class HyperLinkLayout {
public:
  // Direction word.
  static constexpr int kLeft = 0x1; // growing offset
  static constexpr int kRight = 0x2;
  static constexpr int kUp = 0x4; // kept, not used by the scrolling
  static constexpr int kDown = 0x8;
  static constexpr int kScrollDirections = kLeft | kRight | kUp | kDown;
  static constexpr int kUnderlineLinks = 0x1000000;
  static constexpr int kUnderlineHover = 0x2000000;
  // Style word.
  static constexpr int kSingleRunEllipsis = 0x8000;
  static constexpr int kMove = 0x10000;
  static constexpr int kFly = 0x20000;
  static constexpr int kTooltips = 0x40000;
  // SetColors' selector.
  static constexpr int kLinkColour = 0x1;
  static constexpr int kVisitedColour = 0x2;
  static constexpr int kHoverColour = 0x4;

  static constexpr ColorRef kKeyColour = Rgb(255, 0, 255);
  // Bounds on what a caption can ask for.
  static constexpr int kMinFontHeight = 1;
  static constexpr int kMaxFontHeight = 200;
  static constexpr int kMaxImageSide = 32767;
  static constexpr int kDefaultScrollMs = 20;
  static constexpr int kDefaultScrollStep = 1;

  // The control's lists are empty: nothing in this program fills them.
  HyperLinkLayout() = default;
  HyperLinkLayout(LinkMacros macros, LinkSchemes schemes)
      : m_macros(std::move(macros)), m_schemes(std::move(schemes)) {}

  // A new caption: no extent, no links, scrolling reset, a render due.
  void SetText(const std::wstring& caption);
  void SetColors(ColorRef colour, int which);
  // word := set | (word without clear); left and right, up and down
  // exclude each other.
  void SetDirection(int clear, int set);
  void SetStyle(int clear, int set);
  // The control's own font, which runs start from.
  void SetBaseFont(const LinkFont& font) { m_baseFont = font; }

  int Direction() const { return m_direction; }
  int Style() const { return m_style; }
  ColorRef LinkColour() const { return m_linkColour; }
  ColorRef HoverColour() const { return m_hoverColour; }
  ColorRef VisitedColour() const { return m_visitedColour; }
  const CUBBParseManager& Parser() const { return m_parser; }
  const LinkMacros& Macros() const { return m_macros; }
  const LinkSchemes& Schemes() const { return m_schemes; }

  // The caption's size on one line, measured once per caption; each side
  // at most kMaxImageSide.
  LinkSize GetExtent(ITextMeasurer& measurer);
  bool NeedsRender() const { return m_needsRender; }
  void RequestRender() { m_needsRender = true; }
  // Lays every run out anew, from a pen at (0, 0): the texts to draw into a
  // fresh image of GetExtent's size. The link records are made again; a
  // link keeps the visited mark of the link at its place before. Move and
  // fly tags set the scrolling up (offset 0).
  std::vector<LinkTextDraw> Render(ITextMeasurer& measurer, const LinkView& view);

  // The link under a client point, or -1.
  int HitTest(int x, int y, const LinkView& view) const;
  // Makes index the hovered link (-1: none): the links to draw again, the
  // one hovered before and the new one.
  std::vector<LinkTextDraw> Highlight(int index, const LinkView& view);
  int Highlighted() const { return m_highlighted; }
  void MarkVisited(int index);
  const std::vector<HyperLinkItem>& Links() const { return m_links; }

  // Scrolling.
  bool ScrollStyle() const { return (m_style & (kMove | kFly)) != 0; }
  int ScrollInterval() const { return m_scrollMs; }
  int ScrollStep() const { return m_scrollStep; }
  int Offset() const { return m_offset; }
  // One tick: the offset moves by a step, round the period; fly turns at
  // its ends. false when no scrolling is set.
  bool ScrollTick(int clientWidth);
  void ResetScroll();
  // The larger of image and client width: one round of the scrolling.
  int Period(int clientWidth) const;
  // The image's top: centred when lower than the client.
  int ImageTop(int clientHeight) const;

  static ColorRef ColorFromText(const std::wstring& text);
  void ApplyFontTags(int run, LinkFont& font) const;

private:
  std::wstring TagName(int run, int tag) const;
  std::wstring Value(int run, int tag, int value) const;
  void ReadScrollValues(int run, int tag);
  std::wstring FitWithEllipsis(ITextMeasurer& measurer, const LinkFont& font, const std::wstring& text,
                               int width) const;
  LinkTextDraw LinkDraw(int index, const LinkView& view) const;

  LinkMacros m_macros;
  LinkSchemes m_schemes;
  CUBBParseManager m_parser;
  std::vector<HyperLinkItem> m_links;
  LinkFont m_baseFont;
  ColorRef m_linkColour = Rgb(12, 129, 200);
  ColorRef m_hoverColour = Rgb(255, 0, 0);
  ColorRef m_visitedColour = Rgb(12, 129, 200);
  LinkSize m_extent;
  int m_offset = 0;
  int m_highlighted = -1;
  int m_scrollMs = kDefaultScrollMs;
  int m_scrollStep = kDefaultScrollStep;
  bool m_needsRender = true;
  int m_direction = kLeft;
  int m_style = kTooltips;
};
