// The rich-text link control: drawing the caption image, mouse and timer
// handling, and opening links.
#include "controls/hyper_link_static_ctrl.h"

#include <cmath>

#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/settings.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "common/art.h"
#include "controls/link_opening.h"
#include "controls/memory_dc.h"
#include "controls/parent_background.h"

wxDEFINE_EVENT(EVT_HYPERLINK_CLICK, CHyperLinkClickEvent);

namespace {

// Alpha value for a pixel where nothing has been drawn yet.
constexpr unsigned char kTransparent = 0;

ColorRef ToColorRef(const wxColour& c) { return Rgb(c.Red(), c.Green(), c.Blue()); }
wxColour ToWxColour(ColorRef c) { return wxColour(RedOf(c), GreenOf(c), BlueOf(c)); }
wxRect ToWxRect(const LinkRect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }

// An image of the key colour, wholly transparent: anti-aliased text drawn
// on it blends with nothing, so no key colour fringes its edges.
wxImage TransparentImage(int width, int height) {
  wxImage image(width, height, false);
  const wxColour key = res::KeyColour();
  image.SetRGB(wxRect(0, 0, width, height), key.Red(), key.Green(), key.Blue());
  image.InitAlpha();
  // The pixel count is formed in size_t so that width * height cannot overflow int.
  std::fill_n(image.GetAlpha(), static_cast<std::size_t>(width) * height, kTransparent);
  return image;
}

// Measures with the same text machinery the image is drawn with.
class WxMeasurer : public ITextMeasurer {
public:
  // A measuring context from the default renderer gives the sizes that the graphics context used
  // by PaintTexts will draw.
  explicit WxMeasurer(const CHyperLinkStaticCtrl& ctrl)
      : m_ctrl(ctrl), m_gc(wxGraphicsRenderer::GetDefaultRenderer()->CreateMeasuringContext()) {}
  LinkSize Measure(const LinkFont& font, const std::wstring& text) override {
    // Without a context every run measures 0 by 0, so the extent is empty and RenderImage makes no
    // image.
    if (!m_gc)
      return {};
    // The font is rebuilt only when it differs from the last one, as consecutive runs often share
    // a font.
    if (!m_hasFont || !(font == m_font)) {
      m_gc->SetFont(m_ctrl.ToWxFont(font), *wxBLACK);
      m_font = font;
      m_hasFont = true;
    }
    double width = 0, height = 0;
    m_gc->GetTextExtent(text, &width, &height);
    // Sizes are rounded up, so a width of 10.2 gives 11 and the last glyph is not clipped.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
  }

private:
  // Held by reference: a measurer lives only inside RenderImage, while the control exists.
  const CHyperLinkStaticCtrl& m_ctrl;
  std::unique_ptr<wxGraphicsContext> m_gc;
  LinkFont m_font;
  bool m_hasFont = false;
};

class SystemLauncher : public ILinkLauncher {
public:
  bool OpenInBrowser(const wxString& url) override { return wxLaunchDefaultBrowser(url); }
  // The address goes to xdg-open as one argument, never through a shell.
  bool OpenMail(const wxString& url) override {
    const wchar_t* argv[] = {L"xdg-open", url.wc_str(), nullptr};
    // The launch counts as done when wxExecute returns a process id above 0; the mailer is not
    // waited for.
    return wxExecute(argv, wxEXEC_ASYNC) > 0;
  }
};

SystemLauncher g_systemLauncher;
// OpenLink always goes through this pointer; SetLauncher swaps it and restores the system launcher
// when given null.
ILinkLauncher* g_launcher = &g_systemLauncher;

} // namespace

bool CHyperLinkStaticCtrl::Create(long style, const wxRect& rect, wxWindow* parent, wxWindowID id) {
  // Painted whole, parent's background included: nothing to erase.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetPollInterval(kLeavePollMs);
  if (!CWndEx::Create(parent, id, rect.GetPosition(), rect.GetSize(), style))
    return false;
  m_font.Acquire(this);
  // The base font takes weight, slant, underline and strike-out from the control's font; face and
  // height are not copied, and ToWxFont changes those only when a run sets them.
  LinkFont base;
  base.weight = m_font.GetNumericWeight();
  base.italic = m_font.GetStyle() == wxFONTSTYLE_ITALIC;
  base.underline = m_font.GetUnderlined();
  base.strikeOut = m_font.GetStrikethrough();
  m_layout.SetBaseFont(base);
  Bind(wxEVT_PAINT, &CHyperLinkStaticCtrl::OnPaint, this);
  Bind(wxEVT_MOTION, &CHyperLinkStaticCtrl::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CHyperLinkStaticCtrl::OnLeftUp, this);
  // Bound to the id that m_scrollTimer is built with, so only the scroll timer reaches
  // OnScrollTimer.
  Bind(wxEVT_TIMER, &CHyperLinkStaticCtrl::OnScrollTimer, this, kTimerLinkScroll);
  return true;
}

void CHyperLinkStaticCtrl::SetText(const wxString& caption) {
  // Read before anything changes, so that the Freeze below is matched by the Thaw only when the
  // control was shown.
  const bool visible = IsShown();
  m_layout.SetText(caption.ToStdWstring());
  // The layout has reset scrolling, so the timer stops; OnPaint starts it again if the new caption
  // scrolls.
  StopScroll();
  Raise();
  if (visible)
    Freeze();
  // The control draws the caption itself; the window's own label is emptied.
  SetLabel(wxString());
  if (!visible)
    return;
  Thaw();
  // Refresh and Update paint now, and OnPaint renders because SetText asked the layout for a
  // render.
  Refresh();
  Update();
}

void CHyperLinkStaticCtrl::SetColors(const wxColour& colour, int which) {
  m_layout.SetColors(ToColorRef(colour), which);
}

wxFont CHyperLinkStaticCtrl::ToWxFont(const LinkFont& font) const {
  // Runs start from the control's font, or from FontOf(nullptr) when the control has none that is
  // usable.
  wxFont f = m_font.IsOk() ? wxFont(m_font) : CAvailableFont::FontOf(nullptr);
  if (!font.face.empty())
    f.SetFaceName(font.face);
  if (font.height > 0)
    f.SetPixelSize(wxSize(0, font.height));
  f.SetNumericWeight(font.weight);
  f.SetStyle(font.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
  f.SetUnderlined(font.underline);
  f.SetStrikethrough(font.strikeOut);
  return f;
}

LinkView CHyperLinkStaticCtrl::View() const {
  const wxSize client = GetClientSize();
  return {client.x, client.y, IsEnabled(), ToColorRef(GetForegroundColour()),
          ToColorRef(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT))};
}

namespace {

// Draws texts into image, whose (0, 0) stands for origin in the caption.
void PaintTexts(wxImage& image, const std::vector<LinkTextDraw>& draws, const wxPoint& origin,
                const CHyperLinkStaticCtrl& ctrl) {
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
  if (!gc)
    return;
  for (const LinkTextDraw& draw : draws) {
    wxRect rect = ToWxRect(draw.rect);
    // Draw rects are in caption coordinates; moving them by -origin places them in an image that
    // covers only part of the caption, e.g. a rect at x 40 with origin (40, 0) is drawn at x 0.
    rect.Offset(-origin);
    // The clip keeps each text inside its own rect, so redrawing one link does not spill onto its
    // neighbours.
    gc->Clip(rect.x, rect.y, rect.width, rect.height);
    gc->SetFont(ctrl.ToWxFont(draw.font), ToWxColour(draw.colour));
    gc->DrawText(draw.text, rect.x, rect.y);
    gc->ResetClip();
  }
}

} // namespace

void CHyperLinkStaticCtrl::RenderImage() {
  WxMeasurer measurer(*this);
  const std::vector<LinkTextDraw> draws = m_layout.Render(measurer, View());
  // Render has already measured the extent, so this call returns the cached value.
  const LinkSize extent = m_layout.GetExtent(measurer);
  m_image.reset();
  m_canvas = wxImage();
  // An empty caption leaves no image and no canvas, and DrawImage then draws nothing.
  if (extent.width <= 0 || extent.height <= 0)
    return;
  m_canvas = TransparentImage(extent.width, extent.height);
  PaintTexts(m_canvas, draws, wxPoint(0, 0), *this);
  m_image = std::make_unique<CBitmapEx>(wxBitmap(m_canvas));
}

void CHyperLinkStaticCtrl::DrawImage(wxDC& dc) {
  if (!m_image)
    return;
  const wxSize client = GetClientSize();
  const int top = m_layout.ImageTop(client.y);
  const int offset = m_layout.Offset();
  const int period = m_layout.Period(client.x);
  // Twice, so that the caption scrolls round in a loop. The image's alpha
  // lets the parent show through, glyph edges blending with it.
  dc.DrawBitmap(*m_image, -offset, top, true);
  // Example: period 100 and offset 30 draw the image at x -30 and again at x 70, so the part
  // scrolled off the left comes back on the right.
  dc.DrawBitmap(*m_image, period - offset, top, true);
}

void CHyperLinkStaticCtrl::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize client = GetClientSize();
  if (client.x <= 0 || client.y <= 0)
    return;
  CMemoryDC buffer(dc, wxRect(client), true);
  // The parent's background is drawn into the buffer first, so the transparent caption image shows
  // it through.
  DrawParentBackground(this, buffer);
  if (m_layout.NeedsRender()) {
    RenderImage();
    // Started after rendering because a move or fly tag only sets the scroll style during Render.
    StartScroll();
  }
  DrawImage(buffer);
}

void CHyperLinkStaticCtrl::HoverFont(LinkFont& font) const {
  // The underline is set from the flag either way, so a link underlined by kUnderlineLinks loses
  // its underline while hovered if kUnderlineHover is clear.
  font.underline = (m_layout.Direction() & HyperLinkLayout::kUnderlineHover) != 0;
}

void CHyperLinkStaticCtrl::Highlight(int index) {
  // The layout's hover state changes even when there is no image yet to draw into.
  std::vector<LinkTextDraw> draws = m_layout.Highlight(index, View());
  if (!m_image || !m_canvas.IsOk())
    return;
  const wxRect canvas(m_canvas.GetSize());
  for (LinkTextDraw& draw : draws) {
    if (draw.hovered)
      HoverFont(draw.font);
    // Only the changed links are redrawn: each rect is cut to the canvas, drawn into a fresh
    // transparent piece and pasted over the old pixels.
    const wxRect area = ToWxRect(draw.rect).Intersect(canvas);
    if (area.IsEmpty())
      continue;
    wxImage part = TransparentImage(area.width, area.height);
    PaintTexts(part, {draw}, area.GetPosition(), *this);
    m_canvas.Paste(part, area.x, area.y);
  }
  // The screen bitmap is made again from the changed canvas.
  m_image = std::make_unique<CBitmapEx>(wxBitmap(m_canvas));
  Refresh(false);
  Update();
}

void CHyperLinkStaticCtrl::HandleMove(const wxPoint& at) {
  const int index = m_layout.HitTest(at.x, at.y, View());
  Highlight(index);
  if (m_layout.Style() & HyperLinkLayout::kTooltips) {
    const wxString tip = index >= 0 ? wxString(m_layout.Links()[static_cast<std::size_t>(index)].tooltip) : wxString();
    // The tooltip is set only when its text changes, and removed only when one is present.
    if (!tip.empty() && GetToolTipText() != tip)
      SetToolTip(tip);
    else if (tip.empty() && GetToolTip())
      UnsetToolTip();
  }
  if (m_layout.ScrollStyle()) {
    // Scrolling halts while the pointer is over a link, so the link stays under it, and resumes
    // once it is off.
    if (index >= 0)
      StopScroll();
    else
      StartScroll();
  }
  SetCursor(index >= 0 ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
}

void CHyperLinkStaticCtrl::OnMotion(wxMouseEvent& event) {
  HandleMove(event.GetPosition());
  event.Skip(); // the leave polling
}

void CHyperLinkStaticCtrl::OnMouseLeave(int flag) {
  // Only the leave poller's kOutside report clears the hover and resumes scrolling.
  if (flag != kOutside)
    return;
  Highlight(-1);
  StartScroll();
}

void CHyperLinkStaticCtrl::OnLeftUp(wxMouseEvent& event) {
  // Skipped first so that other handlers still see the event even if the click below ends this
  // window.
  event.Skip();
  const int index = m_layout.HitTest(event.GetX(), event.GetY(), View());
  if (index >= 0) {
    // Marked before the click is handled; the visited colour shows once the link is next drawn
    // unhovered.
    m_layout.MarkVisited(index);
    const wxString url(m_layout.Links()[static_cast<std::size_t>(index)].url);
    // The click may end this window (a page that closes, say).
    wxWeakRef<CHyperLinkStaticCtrl> self(this);
    OnLinkClick(GetParent(), url);
    if (!self)
      return;
  }
  StartScroll();
  // The pointer's current place refreshes hover, tooltip, cursor and scrolling, since the click
  // may have changed what lies under it.
  HandleMove(ScreenToClient(wxGetMousePosition()));
}

void CHyperLinkStaticCtrl::StartScroll() {
  // Runs only for a scrolling caption on an enabled control; a running timer is left as it is.
  if (m_layout.ScrollStyle() && !m_scrollTimer.IsRunning() && IsEnabled())
    m_scrollTimer.Start(m_layout.ScrollInterval());
}

void CHyperLinkStaticCtrl::OnScrollTimer(wxTimerEvent&) {
  if (!m_layout.ScrollTick(GetClientSize().x))
    return;
  Refresh(false);
  Update();
}

void CHyperLinkStaticCtrl::DoEnable(bool enable) {
  CWndEx::DoEnable(enable);
  if (enable)
    StartScroll();
  else
    StopScroll();
  // A new render is needed because disabled text is drawn grey and enabled text in its own
  // colours.
  m_layout.RequestRender();
  Refresh();
  Update();
}

int CHyperLinkStaticCtrl::OnLinkClick(wxWindow* parent, const wxString& url) {
  // Addresses that OpensOutside accepts are opened here and never reach the parent.
  if (OpensOutside(url.ToStdWstring())) {
    OpenLink(url, kShowNormal, true);
    return 0;
  }
  if (!parent)
    return 0;
  CHyperLinkClickEvent event(EVT_HYPERLINK_CLICK, GetId());
  event.SetEventObject(this);
  // An address of a registered scheme goes without it, named by the
  // scheme's number; the parent's answer is not asked for.
  const int scheme = FindScheme(url.ToStdWstring(), m_layout.Schemes());
  if (scheme >= 0) {
    // Kinds are the scheme's index plus one; the URL loses the scheme's text, e.g. a scheme "x:"
    // turns "x:42" into "42".
    event.SetKind(scheme + 1);
    event.SetUrl(url.Mid(m_layout.Schemes()[scheme].size()));
    parent->GetEventHandler()->ProcessEvent(event);
    return 0;
  }
  event.SetKind(kClickPlainAddress);
  event.SetUrl(url);
  parent->GetEventHandler()->ProcessEvent(event);
  // The answer is 0 unless a handler called SetAnswer during ProcessEvent.
  return event.Answer();
}

int CHyperLinkStaticCtrl::OpenLink(const wxString& url, int, bool) {
  // PlanLinkOpening decides the way and the target; this method only carries it out through the
  // current launcher and maps the outcome to a result code.
  const LinkOpening opening = PlanLinkOpening(url.ToStdWstring());
  switch (opening.way) {
  case LinkOpenWay::kNothing:
    return kOpenEmpty;
  case LinkOpenWay::kRefused:
    return kOpenNoHandler;
  case LinkOpenWay::kMailer:
    return g_launcher->OpenMail(opening.target) ? kOpenDone : kOpenFailed;
  case LinkOpenWay::kBrowser:
    return g_launcher->OpenInBrowser(opening.target) ? kOpenDone : kOpenFailed;
  }
  // Reached only for a way value not listed in the switch.
  return kOpenFailed;
}

ILinkLauncher* CHyperLinkStaticCtrl::SetLauncher(ILinkLauncher* launcher) {
  ILinkLauncher* before = g_launcher;
  g_launcher = launcher ? launcher : &g_systemLauncher;
  return before;
}
