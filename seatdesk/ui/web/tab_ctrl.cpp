// The tab strip window.
#include "web/tab_ctrl.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "common/art.h"
#include "controls/as_button.h"
#include "controls/memory_dc.h"

// Both events are queued to the parent by PostToParent, with the tab index in GetInt().
wxDEFINE_EVENT(EVT_TAB_SELECT, wxCommandEvent);
wxDEFINE_EVENT(EVT_TAB_CLOSE, wxCommandEvent);

namespace {

// Tab art margins: top, bottom, left, right.
constexpr int kTabMarginTop = 10, kTabMarginBottom = 10, kTabMarginLeft = 6, kTabMarginRight = 6;
// This is the caption's left inset on a tab that has a close button; a tab without one centres its
// caption over the whole tab.
constexpr int kCaptionLeft = 6;
// This is the colour of the base line that DrawTab's art does not cover, drawn from the row's end
// to the panel's right edge.
const wxColour kPanelLine(160, 160, 160);

// An empty TabRect, which the model returns for a bad index, becomes an empty wxRect.
wxRect ToWx(const TabRect& r) { return {r.x, r.y, r.width, r.height}; }

// The margins are in the order top, bottom, left, right, as SetBitmaps takes them; the button
// starts at the origin and is hidden unless shown is true.
CASButton* MakeArtButton(wxWindow* parent, int art, const wxSize& size, bool shown, int id, int margins[4]) {
  auto* button = new CASButton(parent, id, wxString(), wxPoint(0, 0), size);
  if (!shown)
    button->Hide();
  button->SetBitmaps(art, res::kFrameCount, margins[0], margins[1], margins[2], margins[3]);
  return button;
}

} // namespace

// The strip's height is always TabStripModel::kHeight; rect.height is not used.
bool TabCtrl::Create(wxWindow* parent, const wxRect& rect) {
  if (!wxWindow::Create(parent, wxID_ANY, rect.GetPosition(), wxSize(rect.width, TabStripModel::kHeight),
                        wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE, kWindowText))
    return false;
  SetLabel(kWindowText);
  // OnPaint fills the whole client area through a memory DC, so no background erase is needed.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  int none[4] = {0, 0, 0, 0};
  int tab[4] = {kTabMarginTop, kTabMarginBottom, kTabMarginLeft, kTabMarginRight};
  const wxSize scroller(TabStripModel::kScrollerWidth, TabStripModel::kHeight);
  // The scroll buttons start hidden; Changed shows them only while the model says the row is wider
  // than the strip.
  m_scrollLeft = MakeArtButton(this, res::kBmpScrollLeft, scroller, false, kIdScrollLeft, none);
  m_scrollRight = MakeArtButton(this, res::kBmpScrollRight, scroller, false, kIdScrollRight, none);
  // These two are never shown: they are 1x1 and only lend DrawFrame to the painting.
  m_tabArt = MakeArtButton(this, res::kBmpTab, wxSize(1, 1), false, wxID_ANY, tab);
  m_closeArt = MakeArtButton(this, res::kBmpTabClose, wxSize(1, 1), false, wxID_ANY, none);

  Bind(wxEVT_PAINT, &TabCtrl::OnPaint, this);
  Bind(wxEVT_SIZE, &TabCtrl::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, &TabCtrl::OnLeftDown, this);
  // A double click counts as a press, so a quick second click still selects a tab or arms its
  // close button.
  Bind(wxEVT_LEFT_DCLICK, &TabCtrl::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &TabCtrl::OnLeftUp, this);
  Bind(wxEVT_MOTION, &TabCtrl::OnMotion, this);
  Bind(wxEVT_LEAVE_WINDOW, &TabCtrl::OnLeave, this);
  // Clearing the press keeps a tab from staying drawn pressed and keeps OnLeftUp from posting a
  // close.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_pressed = -1; });
  Bind(wxEVT_BUTTON, &TabCtrl::OnScrollButton, this, kIdScrollLeft, kIdScrollRight);
  Bind(wxEVT_TIMER, &TabCtrl::OnScrollTimer, this, kTimerScroll);
  // The press and release handlers start and stop the repeat timer; they Skip so each button still
  // gets its own click.
  for (CASButton* button : {m_scrollLeft, m_scrollRight}) {
    button->Bind(wxEVT_LEFT_DOWN, &TabCtrl::OnScrollPress, this);
    button->Bind(wxEVT_LEFT_UP, &TabCtrl::OnScrollRelease, this);
  }
  // The model needs the width before the first Changed, or it would lay the scroll buttons out for
  // a zero-width strip.
  m_model.SetClientWidth(rect.width);
  Changed();
  return true;
}

// The window font is measured, the same font DrawTab uses. wxClientDC needs a non-const window,
// hence the const_cast.
int TabCtrl::CaptionWidth(const wxString& caption) const {
  wxClientDC dc(const_cast<TabCtrl*>(this));
  dc.SetFont(GetFont());
  return dc.GetTextExtent(caption).GetWidth();
}

int TabCtrl::AddTab(const wxString& caption) {
  m_captions.push_back(caption);
  // A 60-pixel caption gives 60 + 12 + 18 = 90 pixels. The model's index matches m_captions
  // because both append; adding selects nothing.
  const int index = m_model.AddTab(TabStripModel::TabWidth(CaptionWidth(caption)));
  Changed();
  return index;
}

void TabCtrl::SetTabText(int index, const wxString& caption) {
  if (index < 0 || index >= m_model.Count())
    return;
  m_captions[index] = caption;
  m_model.SetTabWidth(index, TabStripModel::TabWidth(CaptionWidth(caption)));
  Changed();
}

// Hover and press are cleared because later indices shift down. The model picks the new selection,
// but no EVT_TAB_SELECT is posted.
void TabCtrl::RemoveTab(int index) {
  if (index < 0 || index >= m_model.Count())
    return;
  m_captions.erase(m_captions.begin() + index);
  m_model.RemoveTab(index);
  m_hover = -1;
  m_pressed = -1;
  Changed();
}

// The model ignores an index outside -1..Count()-1, so the posted index is the selection that
// results, which may be the old one.
void TabCtrl::Select(int index, bool tellParent) {
  m_model.Select(index);
  Changed();
  if (tellParent)
    PostToParent(EVT_TAB_SELECT, m_model.Selected());
}

wxString TabCtrl::GetTabText(int index) const {
  return index >= 0 && index < static_cast<int>(m_captions.size()) ? m_captions[index] : wxString();
}

wxRect TabCtrl::TabRect(int index) const { return ToWx(m_model.TabAt(index)); }
wxRect TabCtrl::CloseButtonRect(int index) const { return ToWx(m_model.CloseRect(index)); }

// This runs after each model change. The repeat timer is stopped when the buttons hide, since a
// hidden button gets no release.
void TabCtrl::Changed() {
  const bool shown = m_model.ScrollersShown();
  m_scrollLeft->SetPosition(ToWx(m_model.ScrollLeftRect()).GetPosition());
  m_scrollRight->SetPosition(ToWx(m_model.ScrollRightRect()).GetPosition());
  m_scrollLeft->Show(shown);
  m_scrollRight->Show(shown);
  if (!shown && m_scrollTimer.IsRunning()) {
    m_scrollTimer.Stop();
    m_scrollDirection = 0;
  }
  Refresh(false);
}

void TabCtrl::PostToParent(const wxEventType& type, int index) {
  wxWindow* parent = GetParent();
  if (!parent)
    return;
  // wxQueueEvent takes ownership of the heap event, and the parent gets it from the event loop
  // after this handler returns.
  auto* event = new wxCommandEvent(type, GetId());
  event->SetEventObject(this);
  event->SetInt(index);
  wxQueueEvent(parent, event);
}

void TabCtrl::OnSize(wxSizeEvent& event) {
  m_model.SetClientWidth(GetClientSize().GetWidth());
  Changed();
  event.Skip();
}

void TabCtrl::OnPaint(wxPaintEvent&) {
  wxPaintDC paint(this);
  const wxSize size = GetClientSize();
  CMemoryDC dc(paint, wxRect(0, 0, size.GetWidth(), size.GetHeight()), true);
  const wxRect panel = ToWx(m_model.PanelRect());
  // Clipping to the panel cuts off tabs that lie partly under the scroll buttons; tabs wholly
  // outside it are skipped.
  dc.SetClippingRegion(panel);
  for (int i = 0; i < m_model.Count(); ++i) {
    if (TabRect(i).Intersects(panel))
      DrawTab(dc, i);
  }
  // The row's base line goes on from its end to the panel's right edge.
  const int rowEnd = panel.x + m_model.Offset() + m_model.RowWidth();
  // For example, with no scroll buttons, a 300-pixel row and a 500-pixel strip, the line runs from
  // 300 to 500.
  if (rowEnd < panel.GetRight() + 1) {
    dc.SetPen(wxPen(kPanelLine));
    dc.DrawLine(rowEnd, panel.GetBottom(), panel.GetRight() + 1, panel.GetBottom());
  }
  dc.DestroyClippingRegion();
}

void TabCtrl::DrawTab(wxDC& dc, int index) {
  const wxRect rect = TabRect(index);
  const bool hovered = m_hover == index && !m_hoverClose;
  // The frames are chosen in order: selected, pressed, hovered, then disabled.
  int frame = CASButton::kFrameNormal;
  if (index == m_model.Selected())
    frame = CASButton::kFrameDefault;
  else if (m_pressed == index && !m_pressedClose)
    frame = CASButton::kFramePressed;
  else if (hovered)
    frame = CASButton::kFrameHover;
  else if (!IsEnabled())
    frame = CASButton::kFrameDisabled;
  // DrawFrame takes exclusive right and bottom edges, hence the +1.
  m_tabArt->DrawFrame(dc, rect.GetLeft(), rect.GetTop(), rect.GetRight() + 1, rect.GetBottom() + 1, frame);

  dc.SetBackgroundMode(wxTRANSPARENT);
  dc.SetFont(GetFont());
  dc.SetTextForeground(wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT));
  const wxString& caption = m_captions[index];
  if (m_model.HasCloseButton(index)) {
    const wxRect close = CloseButtonRect(index);
    int closeFrame = CASButton::kFrameNormal;
    if (m_pressed == index && m_pressedClose)
      closeFrame = CASButton::kFramePressed;
    else if (m_hover == index && m_hoverClose)
      closeFrame = CASButton::kFrameHover;
    m_closeArt->DrawFrame(dc, close.GetLeft(), close.GetTop(), close.GetRight() + 1, close.GetBottom() + 1,
                          closeFrame);
    // The text box is only as wide as the caption, so centring keeps it at the left, clear of the
    // close button.
    const wxRect text(rect.x + kCaptionLeft, rect.y, dc.GetTextExtent(caption).GetWidth(), rect.height);
    dc.DrawLabel(caption, text, wxALIGN_CENTER);
  } else {
    dc.DrawLabel(caption, rect, wxALIGN_CENTER);
  }
}

void TabCtrl::OnLeftDown(wxMouseEvent& event) {
  const auto hit = m_model.HitTest(event.GetX(), event.GetY());
  // Scroll buttons are child windows that take their own clicks, so only tabs and close buttons
  // matter here.
  if (hit.part != TabStripModel::Hit::e_tab && hit.part != TabStripModel::Hit::e_close)
    return;
  m_pressed = hit.index;
  m_pressedClose = hit.part == TabStripModel::Hit::e_close;
  // Capturing the mouse lets the release reach OnLeftUp even when it happens outside the strip.
  if (!HasCapture())
    CaptureMouse();
  // A close press only repaints the button as pressed; a tab press selects the tab and tells the
  // parent at once.
  if (m_pressedClose) {
    Refresh(false);
    return;
  }
  Select(hit.index, true);
}

void TabCtrl::OnLeftUp(wxMouseEvent& event) {
  if (HasCapture())
    ReleaseMouse();
  // The press is copied and cleared first, so the repaint no longer shows it.
  const int pressed = m_pressed;
  const bool pressedClose = m_pressedClose;
  m_pressed = -1;
  m_pressedClose = false;
  Refresh(false);
  const auto hit = m_model.HitTest(event.GetX(), event.GetY());
  // A close needs press and release on the same close button.
  if (pressedClose && hit.part == TabStripModel::Hit::e_close && hit.index == pressed)
    PostToParent(EVT_TAB_CLOSE, pressed);
}

void TabCtrl::OnMotion(wxMouseEvent& event) {
  const auto hit = m_model.HitTest(event.GetX(), event.GetY());
  const int hover = hit.part == TabStripModel::Hit::e_tab || hit.part == TabStripModel::Hit::e_close ? hit.index : -1;
  const bool hoverClose = hit.part == TabStripModel::Hit::e_close;
  // The strip repaints only when the hovered part changes.
  if (hover == m_hover && hoverClose == m_hoverClose)
    return;
  m_hover = hover;
  m_hoverClose = hoverClose;
  Refresh(false);
}

void TabCtrl::OnLeave(wxMouseEvent&) {
  if (m_hover < 0)
    return;
  m_hover = -1;
  m_hoverClose = false;
  Refresh(false);
}

void TabCtrl::OnScrollButton(wxCommandEvent& event) {
  // A positive step moves the row right to show earlier tabs; ScrollBy clamps it at both ends.
  m_model.ScrollBy(event.GetId() == kIdScrollLeft ? TabStripModel::kScrollStep : -TabStripModel::kScrollStep);
  Refresh(false);
}

void TabCtrl::OnScrollPress(wxMouseEvent& event) {
  event.Skip();
  // Left gives +1 and right gives -1, matching OnScrollButton's signs.
  m_scrollDirection = event.GetEventObject() == m_scrollLeft ? +1 : -1;
  m_scrollTimer.Start(kScrollIntervalMs);
}

void TabCtrl::OnScrollRelease(wxMouseEvent& event) {
  event.Skip();
  m_scrollTimer.Stop();
  m_scrollDirection = 0;
}

void TabCtrl::OnScrollTimer(wxTimerEvent&) {
  // A tick that arrives after the release finds a direction of 0 and does nothing.
  if (m_scrollDirection == 0)
    return;
  m_model.ScrollBy(m_scrollDirection * TabStripModel::kScrollStep);
  Refresh(false);
}
